import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openApp } from './harness.mjs';
import { importFolder, lineFolder, show } from './viewerSteps.mjs';
const root = mkdtempSync(join(tmpdir(), 'dbg-'));
const app = await openApp();
const page = app.page;
try {
  await page.getByRole('button', { name: 'Toggle view mode' }).click();
  await importFolder(page, lineFolder(root, '4.1'));
  await show(page, 'boy41json');
  const insp = page.getByTestId('skeleton-inspector');
  await insp.getByRole('button', { name: 'jump', exact: true }).click();
  await insp.getByRole('button', { name: 'Export', exact: true }).click();
  const dialog = page.getByTestId('export-dialog');
  await dialog.getByRole('radio', { name: process.argv[2] }).click();
  const t0 = Date.now();
  const dl = page.waitForEvent('download', { timeout: 90000 }).then(async (d) => { const fs = await import('node:fs'); fs.copyFileSync(await d.path(), '/tmp/insp/' + d.suggestedFilename()); console.log('downloaded', d.suggestedFilename(), fs.statSync('/tmp/insp/' + d.suggestedFilename()).size); });
  await dialog.getByRole('button', { name: 'Export', exact: true }).click();
  await page.waitForTimeout(3000);
  await page.screenshot({ path: '/tmp/insp/export.png' });
  await dialog.getByTestId('export-outcome').waitFor({ timeout: 90000 }).catch(() => {});
  await dl.catch((e) => console.log('no download', e.message));
  console.log('outcome', await dialog.getByTestId('export-outcome').textContent().catch(() => 'none'), Date.now() - t0);
  console.log(app.consoleLines.filter((l) => !l.startsWith('log')).join('\n'));
} finally {
  await app.close();
}
