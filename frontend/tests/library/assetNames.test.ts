import { describe, expect, it } from 'vitest';
import { assetNames } from '../../src/library/assetNames';

type Case = { what: string; files: (string | { path: string; remote?: string })[]; names: string[] };

// Each file: a path ending in .json or .skel (binary), or a remote record.
function records(files: Case['files']) {
  return files.map((f, i) => {
    const path = typeof f === 'string' ? f : f.path;
    const name = path.split('/').pop()!;
    return {
      id: `id${i}`,
      isBinary: name.endsWith('.skel'),
      skelFile: { name, path },
      isRemote: typeof f !== 'string',
      sourceName: typeof f === 'string' ? '' : f.remote,
    };
  });
}

const UP = '/home/u/.config/Orvane/cache/uploads/f1d95b493ec14c5f';

const cases: Case[] = [
  { what: 'a lone skeleton: its name and its folder', files: ['/art/hero/hero.json'], names: ['hero | hero'] },
  {
    what: 'one folder as JSON and binary: one name and folder (the row shows the format beside it)',
    files: ['/tree/v41/raptor/raptor-pro.json', '/tree/v41/raptor/raptor-pro.skel'],
    names: ['raptor-pro | raptor', 'raptor-pro | raptor'],
  },
  {
    what: 'the same name in sibling version folders: the version folder',
    files: ['/tree/v41/raptor/raptor-pro.json', '/tree/v42/raptor/raptor-pro.json', '/tree/v42/raptor/raptor-pro.skel'],
    names: ['raptor-pro | v41', 'raptor-pro | v42', 'raptor-pro | v42'],
  },
  {
    what: 'the nearest differing folder wins over a farther one',
    files: ['/a/x/spineboy/spineboy-ess.json', '/b/y/spineboy/spineboy-ess.json'],
    names: ['spineboy-ess | x', 'spineboy-ess | y'],
  },
  {
    what: 'a folder name only one of them has, else the shortest tail the others lack',
    files: ['/p/q/boy.json', '/q/p/boy.json', '/r/q/boy.json'],
    names: ['boy | p/q', 'boy | p', 'boy | r'],
  },
  {
    what: 'drops show what was dropped, never the upload batch',
    files: [`${UP}/drop-mxpcpyhp-1/tank-pro.json`, `${UP}/drop-mxpcpyhp-2/tank/tank-pro.json`, '/art/tank/tank-pro.json'],
    names: ['tank-pro | dropped', 'tank-pro | dropped/tank', 'tank-pro | art'],
  },
  {
    what: 'a remote download is shown by its source, not its cache key',
    files: [{ path: '/c/Orvane/cache/remote/Gallery/f1d95b493ec14c5f/goblins-ess.json', remote: 'Gallery' }, '/art/goblins/goblins-ess.json'],
    names: ['goblins-ess | Gallery', 'goblins-ess | goblins'],
  },
  {
    what: 'names match whatever the letter case',
    files: ['/a/Hero.json', '/b/hero.json'],
    names: ['Hero | a', 'hero | b'],
  },
];

describe('assetNames', () => {
  it.each(cases)('$what', ({ files, names }) => {
    const list = records(files);
    const got = assetNames(list);
    expect(list.map((r) => `${got.get(r.id)!.name} | ${got.get(r.id)!.folder}`)).toEqual(names);
  });

  it('gives a file the same name whatever order the list holds', () => {
    const list = records(['/tree/v41/raptor/raptor-pro.json', '/tree/v42/raptor/raptor-pro.json', '/x/coin.json']);
    const a = assetNames(list);
    const b = assetNames([...list].reverse());
    for (const r of list) expect(b.get(r.id)).toEqual(a.get(r.id));
  });

  it('names a list that grows batch by batch as it names the whole list at once', () => {
    const list = records(['/tree/v41/raptor/raptor-pro.json', '/x/coin.json', '/tree/v42/raptor/raptor-pro.json', '/tree/v42/raptor/raptor-pro.skel', '/y/coin.json']);
    let grown = new Map();
    for (const n of [1, 3, 5]) grown = assetNames(list.slice(0, n));
    const whole = assetNames([...list].reverse());
    for (const r of list) expect(grown.get(r.id)).toEqual(whole.get(r.id));
  });
});
