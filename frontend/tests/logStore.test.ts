import { describe, expect, it } from 'vitest';
import { appendLog, LOG_LIMIT, toggleEntry } from '../src/diagnostics/logStore';
import { ASSET_REMOVAL_PREFIX, ASSET_REQUEST_BANNER } from '../src/diagnostics/logBanner';
import type { LogEntry } from '../src/shell/stores';

const served = (path: string) => ASSET_REQUEST_BANNER + path;
const removed = (path: string) => ASSET_REMOVAL_PREFIX + path;

function feed(messages: (string | [string, string])[]): LogEntry[] {
  let list: LogEntry[] = [];
  for (const m of messages) list = Array.isArray(m) ? appendLog(list, m[0], m[1]) : appendLog(list, m);
  return list;
}

const view = (list: LogEntry[]) =>
  list.map(({ type, level, label, rootPath, children }) => ({ type, level, label, rootPath, children }));

describe('appendLog', () => {
  it('folds the files of one folder into one group, without repeats', () => {
    const list = feed([served('D:/Game/hero/hero.png'), served('D:/Game/hero/hero.atlas'), served('D:/Game/hero/hero.png')]);
    expect(view(list)).toEqual([
      { type: 'ASSET_GROUP', level: 'info', label: 'Game/hero', rootPath: 'D:/Game/hero/', children: ['hero.png', 'hero.atlas'] },
    ]);
    expect(list[0].expanded).toBe(false);
  });

  it('adds a removal to an existing group and keeps its level', () => {
    const list = feed([served('/c/Game/hero/hero.png'), removed('/c/Game/hero/hero.png')]);
    expect(view(list)[0]).toMatchObject({ level: 'info', children: ['hero.png', '[-] hero.png'] });
  });

  it('starts a warn group with a removal', () => {
    expect(view(feed([removed('/cache/src/hero/hero.skel')]))).toEqual([
      { type: 'ASSET_GROUP', level: 'warn', label: 'src/hero', rootPath: '/cache/src/hero/', children: ['[-] hero.skel'] },
    ]);
  });

  it.each([
    ['too few separators', served('Game/hero/hero.png')],
    ['empty part', served('/a/Game//hero.png')],
    ['no prefix', 'loaded /a/Game/hero/hero.png'],
  ])('keeps a plain message: %s', (_n, message) => {
    expect(view(feed([[message, 'error']]))).toEqual([
      { type: 'SYSTEM', level: 'error', label: message, rootPath: undefined, children: [] },
    ]);
  });

  it('matches the prefix anywhere and allows an empty start of the path', () => {
    expect(view(feed(['x ' + served('/Game/hero/hero.png')]))[0]).toMatchObject({ label: 'Game/hero', rootPath: '/Game/hero/' });
  });

  it('shares one group between roots ending in the same two folders', () => {
    const list = feed([served('/one/Game/hero/a.png'), 'between', served('/two/Game/hero/b.png')]);
    expect(view(list).map((e) => e.children)).toEqual([['a.png', 'b.png'], []]);
    expect(list[0].rootPath).toBe('/one/Game/hero/');
  });

  it('removes the first occurrence of the file name from the root path', () => {
    expect(feed([served('/x/hero.png/dir/hero.png')])[0].rootPath).toBe('/x//dir/hero.png');
  });

  it('keeps the last 150 entries; growing a group never drops one', () => {
    let list = feed([served('/a/Game/hero/0.png')]);
    for (let i = 1; i <= LOG_LIMIT; i++) list = appendLog(list, `m${i}`);
    expect(list).toHaveLength(LOG_LIMIT);
    expect(list[0].label).toBe('m1');

    const withGroup = feed([...Array.from({ length: 149 }, (_, i) => `m${i}`), served('/a/Game/hero/0.png')]);
    const grown = appendLog(withGroup, served('/a/Game/hero/1.png'));
    expect(grown).toHaveLength(150);
    expect(grown[149].children).toEqual(['0.png', '1.png']);
  });
});

describe('toggleEntry', () => {
  it('opens groups only', () => {
    const list = feed(['plain', served('/a/Game/hero/0.png')]);
    const after = list.reduce((l, e) => toggleEntry(l, e.id), list);
    expect(after.map((e) => e.expanded)).toEqual([false, true]);
  });
});
