// Steps through the real shell that several browser tests share.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { FIXTURES } from './harness.mjs';

export const COIN_DIR = join(FIXTURES, 'spine/4.1/coin');

// Switches to the viewer, then imports a folder through the "import_local"
// shortcut (key I) and the in-page folder picker.
export async function importFolderInViewer(page, folder = COIN_DIR) {
  await page.getByRole('button', { name: 'Toggle view mode' }).click();
  await page.getByRole('button', { name: 'Toggle left panel' }).waitFor();
  await page.locator('body').click({ position: { x: 640, y: 400 } });
  await page.keyboard.press('i');
  const picker = page.getByTestId('file-picker');
  await picker.getByLabel('Folder path').fill(folder);
  await picker.getByRole('button', { name: 'Go' }).click();
  await picker.getByRole('button', { name: 'Select Folder' }).click();
  await page.getByTestId('log-console').waitFor();
}

// Posts to the bridge's event endpoint from inside the page, as the page's
// own emitter does in a browser.
export async function emitFromPage(page, name, ...data) {
  await page.evaluate(
    async ([n, d]) => {
      const res = await fetch('/__orvane/emit', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Orvane-Token': sessionStorage.getItem('orvane-token') },
        body: JSON.stringify({ name: n, data: d }),
      });
      if (!res.ok) throw new Error(`emit failed: ${res.status}`);
    },
    [name, data],
  );
}

// Fetches a file through the asset route from inside the page.
export async function fetchInPage(page, url) {
  return page.evaluate(async (u) => {
    // As the page itself fetches asset files: with the token it keeps for the tab.
    const token = sessionStorage.getItem('orvane-token');
    const res = await fetch(u, { headers: token ? { 'X-Orvane-Token': token } : {} });
    return { status: res.status, size: (await res.arrayBuffer()).byteLength };
  }, url);
}

// A real drop event whose DataTransfer holds File objects, as a browser
// builds it for files dragged from the desktop.
export async function dropFiles(page, files) {
  const payload = files.map(({ name, path }) => ({ name, data: readFileSync(path).toString('base64') }));
  await page.evaluate((list) => {
    const dt = new DataTransfer();
    for (const { name, data } of list) {
      const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
      dt.items.add(new File([bytes], name));
    }
    const target = document.elementFromPoint(640, 400) ?? document.body;
    const opts = { bubbles: true, cancelable: true, dataTransfer: dt };
    target.dispatchEvent(new DragEvent('dragenter', opts));
    target.dispatchEvent(new DragEvent('dragover', opts));
    window.__dropHintShown = !!document.querySelector('[data-testid="drop-hint"]');
    target.dispatchEvent(new DragEvent('drop', opts));
  }, payload);
}
