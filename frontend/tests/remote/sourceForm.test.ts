import { describe, expect, it } from 'vitest';
import type { ServiceHosts } from '../../src/bridge/remoteHandler';
import { DEFAULT_HOSTS as H } from '../../src/remote/serviceHosts';
import {
  buildSourceUrls,
  formFromSource,
  isGitHubUrl,
  keptFolderPaths,
  rawMetadataUrl,
} from '../../src/remote/sourceForm';

const LOOP: ServiceHosts = {
  githubApi: 'http://127.0.0.1:7/api',
  githubRaw: 'http://127.0.0.1:7/raw',
  githubWeb: 'http://127.0.0.1:7/web',
  cdn: 'http://127.0.0.1:7/cdn',
};

describe('source editor URLs', () => {
  it.each([
    [
      'repository with trailing slash, CDN, branch dev',
      'https://github.com/owner/repo/',
      true,
      'dev',
      H,
      'https://api.github.com/repos/owner/repo/git/trees/dev?recursive=1',
      'https://cdn.jsdelivr.net/gh/owner/repo@dev/',
    ],
    [
      'raw root without the CDN',
      'https://github.com/owner/repo',
      false,
      'main',
      H,
      'https://api.github.com/repos/owner/repo/git/trees/main?recursive=1',
      'https://raw.githubusercontent.com/owner/repo/main/',
    ],
    [
      'capital host name is kept as typed',
      'https://GitHub.com/owner/repo/',
      true,
      'main',
      H,
      'https://GitHub.com/owner/repo/',
      'https://GitHub.com/owner/repo/',
    ],
    [
      'a manifest address is kept as typed',
      'https://files.example/m.json',
      false,
      'main',
      H,
      'https://files.example/m.json',
      'https://files.example/m.json',
    ],
    [
      'configured hosts',
      'http://127.0.0.1:7/web/o/r',
      true,
      'main',
      LOOP,
      'http://127.0.0.1:7/api/repos/o/r/git/trees/main?recursive=1',
      'http://127.0.0.1:7/cdn/gh/o/r@main/',
    ],
  ])('%s', (_name, url, cdn, branch, hosts, baseUrl, remoteRoot) => {
    expect(buildSourceUrls(url, cdn, branch, hosts)).toEqual({ baseUrl, remoteRoot });
  });

  it('shows the CDN box for any letter case of the web host', () => {
    expect(isGitHubUrl('https://GitHub.com/o/r', H)).toBe(true);
    expect(isGitHubUrl('https://api.github.com/repos/o/r', H)).toBe(true);
    expect(isGitHubUrl('https://files.example/m.json', H)).toBe(false);
  });

  it.each([
    ['', ''],
    ['https://github.com/o/r/blob/main/CharInfo.json', 'https://raw.githubusercontent.com/o/r/main/CharInfo.json'],
    ['https://raw.githubusercontent.com/o/r/main/x.json', 'https://raw.githubusercontent.com/o/r/main/x.json'],
    ['https://files.example/meta.json', 'https://files.example/meta.json'],
  ])('metadata %s', (typed, saved) => {
    expect(rawMetadataUrl(typed, H)).toBe(saved);
  });

  it('drops blank folder rows and keeps blanks around names', () => {
    expect(keptFolderPaths(['', '  ', ' v3/Character ', 'x'])).toEqual([' v3/Character ', 'x']);
  });

  it('opens a saved source back into the typed form', () => {
    expect(
      formFromSource(
        'https://api.github.com/repos/owner/repo/git/trees/dev?recursive=1',
        'https://cdn.jsdelivr.net/gh/owner/repo@dev/',
        H,
      ),
    ).toEqual({ remoteUrl: 'https://github.com/owner/repo', branch: 'dev', useCdn: true });
    expect(formFromSource('https://files.example/m.json', 'https://files.example/m.json', H)).toEqual({
      remoteUrl: 'https://files.example/m.json',
      branch: undefined,
      useCdn: false,
    });
  });
});
