import { afterEach, describe, expect, it, vi } from 'vitest';
import type { RemoteSource, ServiceHosts } from '../../src/bridge/remoteHandler';
import { decodeShareCode, encodeShareCode } from '../../src/remote/shareCode';
import { DEFAULT_HOSTS } from '../../src/remote/serviceHosts';

function source(over: Partial<RemoteSource> = {}): RemoteSource {
  return {
    id: 'old-id',
    name: 'Brown Dust 2',
    active: true,
    baseUrl: 'https://api.github.com/repos/owner/repo/git/trees/dev?recursive=1',
    remoteRoot: 'https://cdn.jsdelivr.net/gh/owner/repo@dev/',
    metadataUrl: 'https://raw.githubusercontent.com/owner/repo/dev/CharInfo.json',
    mode: 'manual',
    folderPaths: ['v3/Character', 'extra'],
    mappingRules: [{ id: '1', label: 'SD', key: '_sd' }],
    lastUpdated: 1,
    ...over,
  };
}

function payloadOf(name: string) {
  return {
    n: name,
    p: 'owner/repo/dev',
    m: 1,
    f: [],
    u: 'https://raw.githubusercontent.com/owner/repo/dev/CharInfo.json',
  };
}

function payload(code: string): unknown {
  return JSON.parse(atob(code.slice(4).replace(/-/g, '+').replace(/_/g, '/')));
}

afterEach(() => vi.restoreAllMocks());

describe('share codes', () => {
  it('round-trips a repository source, with a raw root and a fresh id', () => {
    const code = encodeShareCode(source());
    expect(code.startsWith('ORV:')).toBe(true);
    expect(code.slice(4)).not.toMatch(/[=+/]/);
    expect(payload(code)).toEqual({
      n: 'Brown Dust 2',
      p: 'owner/repo/dev',
      m: 1,
      f: ['v3/Character', 'extra'],
      u: 'https://raw.githubusercontent.com/owner/repo/dev/CharInfo.json',
    });

    const [back, ...rest] = decodeShareCode(code);
    expect(rest).toEqual([]);
    expect(back.id).not.toBe('old-id');
    expect(back.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(back).toMatchObject({
      name: 'Brown Dust 2',
      active: true,
      baseUrl: 'https://api.github.com/repos/owner/repo/git/trees/dev?recursive=1',
      remoteRoot: 'https://raw.githubusercontent.com/owner/repo/dev/',
      metadataUrl: 'https://raw.githubusercontent.com/owner/repo/dev/CharInfo.json',
      mode: 'manual',
      folderPaths: ['v3/Character', 'extra'],
      mappingRules: [],
    });
  });

  it('builds the URLs on the configured hosts', () => {
    const hosts: ServiceHosts = {
      githubApi: 'http://127.0.0.1:9/api',
      githubRaw: 'http://127.0.0.1:9/raw',
      githubWeb: 'http://127.0.0.1:9/web',
      cdn: 'http://127.0.0.1:9/cdn',
    };
    const [back] = decodeShareCode(encodeShareCode(source()), hosts);
    expect(back.baseUrl).toBe('http://127.0.0.1:9/api/repos/owner/repo/git/trees/dev?recursive=1');
    expect(back.remoteRoot).toBe('http://127.0.0.1:9/raw/owner/repo/dev/');
  });

  it.each([
    ['auto', 0, 'auto'],
    ['manual', 1, 'manual'],
  ])('mode %s travels as %d', (mode, m, back) => {
    const code = encodeShareCode(source({ mode }));
    expect((payload(code) as { m: number }).m).toBe(m);
    expect(decodeShareCode(code)[0].mode).toBe(back);
  });

  it('reads odd payloads leniently', () => {
    const code = (p: unknown) => 'ORV:' + btoa(JSON.stringify(p)).replace(/=/g, '');
    // "m" 2 or missing reads as manual; no "f" or "u" reads as empty.
    expect(decodeShareCode(code({ n: 'a', p: 'o/r/b', m: 2 }))[0]).toMatchObject({
      mode: 'manual',
      folderPaths: [],
      metadataUrl: '',
    });
    expect(decodeShareCode(code({ n: 'a', p: 'o/r/b' }))[0].mode).toBe('manual');
    // A list of payloads gives a list of sources.
    expect(decodeShareCode(code([{ n: 'a', p: 'o/r/b' }, { n: 'c', p: 'o/r/b' }])).map((s) => s.name)).toEqual([
      'a',
      'c',
    ]);
    // A branch with a slash comes back cut at it.
    const cut = encodeShareCode(source({ baseUrl: 'https://api.github.com/repos/o/r/git/trees/feat/x?recursive=1' }));
    expect((payload(cut) as { p: string }).p).toBe('o/r/feat/x');
    expect(decodeShareCode(cut)[0].baseUrl).toBe('https://api.github.com/repos/o/r/git/trees/feat?recursive=1');
    // Blanks inside the code are ignored.
    const spaced = encodeShareCode(source()).replace(/(.{10})/g, '$1 ');
    expect(decodeShareCode(spaced)[0].name).toBe('Brown Dust 2');
  });

  it('leaves out an empty metadata URL', () => {
    const code = encodeShareCode(source({ metadataUrl: '' }));
    expect(payload(code)).not.toHaveProperty('u');
    expect(decodeShareCode(code)[0].metadataUrl).toBe('');
  });

  it('brings a source that is no repository tree back to its own URL', () => {
    const manifest = 'https://files.example/assets/manifest.json';
    const code = encodeShareCode(source({ baseUrl: manifest, remoteRoot: 'https://files.example/assets/' }));
    expect((payload(code) as { p: string }).p).toBe(manifest);
    expect(decodeShareCode(code)[0]).toMatchObject({ baseUrl: manifest, remoteRoot: manifest });
  });

  it('carries Latin-1 text one byte per character and any other text as UTF-8', () => {
    // The bytes a Latin-1 code has always had: "Ä" is the single byte C4.
    const latin = encodeShareCode(source({ name: 'Ärger', folderPaths: [] }));
    const oldStyle = 'ORV:' + btoa(JSON.stringify(payloadOf('Ärger'))).replace(/\+/g, '-').replace(/\//g, '_').replace(/=/g, '');
    expect(latin).toBe(oldStyle);
    expect(decodeShareCode(latin)[0].name).toBe('Ärger');

    // "素" is E7 B4 A0 in UTF-8; "Ä" beside a character beyond Latin-1 is C3 84.
    for (const [name, bytesInside] of [
      ['素材リポ 2', '\xe7\xb4\xa0'],
      ['Ärger 雪', '\xc3\x84rger'],
      ['🦊 fox', '\xf0\x9f\xa6\x8a'],
    ]) {
      const code = encodeShareCode(source({ name }));
      expect(code.slice(4)).not.toMatch(/[=+/]/);
      expect(atob(code.slice(4).replace(/-/g, '+').replace(/_/g, '/'))).toContain(bytesInside);
      expect(decodeShareCode(code)[0].name).toBe(name);
    }
  });

  it('answers an empty list for anything that is no code', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(decodeShareCode('orv:' + encodeShareCode(source()).slice(4))).toEqual([]);
    expect(decodeShareCode('XYZ:abc')).toEqual([]);
    expect(error).not.toHaveBeenCalled();
    expect(decodeShareCode('ORV:!!!not base64!!!')).toEqual([]);
    expect(decodeShareCode('ORV:' + btoa('{"n":"no p"}'))).toEqual([]);
    expect(error).toHaveBeenCalledTimes(2);
    expect(error.mock.calls[0][0]).toBe('Failed to decode share code:');
  });

  it('defaults to the real hosts', () => {
    expect(DEFAULT_HOSTS.githubApi).toBe('https://api.github.com');
  });
});
