import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { activities, dismissActivity, downloadActivity, finishProgress, nameScanRoot, PROGRESS_EVERY_MS, scanActivity, showProgress } from '../src/shell/activity';
import { countText, formatBytes } from '../src/shell/format';

describe('wordings', () => {
  it.each([
    [0, '0 files'],
    [1, '1 file'],
    [3, '3 files'],
  ])('countText(%i)', (n, text) => expect(countText(n, 'file')).toBe(text));

  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1536, '1.5 KB'],
    [5 * 1024 * 1024, '5.0 MB'],
    [-1, '?'],
  ])('formatBytes(%i)', (n, text) => expect(formatBytes(n)).toBe(text));
});

describe('progress activities', () => {
  it('a scan counts folders and assets and names its root', () => {
    const a = scanActivity({ root: '/home/ana/spine/chars', folders: 1, assets: 12, done: false });
    expect(a).toMatchObject({ id: 'scan:/home/ana/spine/chars', title: 'Scanning chars', text: '1 folder visited, 12 assets found', tone: 'info' });
    expect(scanActivity({ root: '/x/chars', folders: 4, assets: 1, done: true })).toMatchObject({ title: 'Scan of chars complete', tone: 'success' });
    nameScanRoot('/cfg/cache/uploads/r/drop-1', 'dropped files');
    expect(scanActivity({ root: '/cfg/cache/uploads/r/drop-1', folders: 1, assets: 1, done: true }).title).toBe('Scan of dropped files complete');
  });

  it('a download shows the file of how many, its bytes and the share done', () => {
    const base = { sourceName: 'Src', id: 'hero', file: 'hero.png', fileCount: 4, done: false };
    const a = downloadActivity({ ...base, fileIndex: 2, bytes: 512, total: 1024 });
    expect(a.text).toBe('File 2 of 4 (hero.png): 512 B of 1.0 KB');
    expect(a.progress).toBeCloseTo(1.5 / 4);
    // No announced length: the bytes alone, and the file counts as not begun.
    const b = downloadActivity({ ...base, fileIndex: 3, bytes: 2048, total: -1 });
    expect(b.text).toBe('File 3 of 4 (hero.png): 2.0 KB');
    expect(b.progress).toBeCloseTo(2 / 4);
    const done = downloadActivity({ ...base, fileIndex: 4, bytes: 10, total: 10, done: true });
    expect(done).toMatchObject({ title: 'Downloaded hero', text: '4 files in the cache', tone: 'success', progress: 1 });
  });
});

describe('progress shown while work runs', () => {
  afterEach(() => {
    for (const a of get(activities)) dismissActivity(a.id);
    vi.useRealTimers();
  });
  const scan = (assets: number, done = false) => scanActivity({ root: '/t/tree', folders: 1, assets, done });
  const shownText = () => get(activities).find((a) => a.id === 'scan:/t/tree')?.text;

  it('shows the first report at once, the latest of the next ones when the interval is over, and the end at once', () => {
    vi.useFakeTimers();
    showProgress(scan(1));
    expect(shownText()).toBe('1 folder visited, 1 asset found');
    showProgress(scan(200));
    showProgress(scan(300));
    expect(shownText()).toBe('1 folder visited, 1 asset found');
    vi.advanceTimersByTime(PROGRESS_EVERY_MS);
    expect(shownText()).toBe('1 folder visited, 300 assets found');
    showProgress(scan(400));
    finishProgress(scan(500, true));
    expect(get(activities).find((a) => a.id === 'scan:/t/tree')).toMatchObject({ title: 'Scan of tree complete', text: '1 folder visited, 500 assets found' });
    // The report held before the end never replaces it.
    vi.advanceTimersByTime(PROGRESS_EVERY_MS);
    expect(shownText()).toBe('1 folder visited, 500 assets found');
  });

  it('a dismissed activity is not brought back by a report it held', () => {
    vi.useFakeTimers();
    showProgress(scan(1));
    showProgress(scan(2));
    dismissActivity('scan:/t/tree');
    vi.advanceTimersByTime(PROGRESS_EVERY_MS);
    expect(shownText()).toBeUndefined();
  });
});
