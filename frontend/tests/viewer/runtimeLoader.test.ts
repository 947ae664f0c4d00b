import { describe, expect, it, vi } from 'vitest';
import { loadSpineRuntime, runtimeLineFor, type RuntimeImporters } from '../../src/viewer/runtimeLoader';

function fakeImporters(mods: Partial<RuntimeImporters> = {}): RuntimeImporters {
  const fail = () => Promise.reject(new Error('not expected'));
  return { '3.8': mods['3.8'] ?? fail, '4.0': mods['4.0'] ?? fail, '4.1': mods['4.1'] ?? fail, '4.2': mods['4.2'] ?? fail };
}

describe('runtimeLineFor', () => {
  it.each([
    ['3.8', '3.8'],
    ['3.8.99', '3.8'],
    ['3.8.75', '3.8'],
    ['4.0.31', '4.0'],
    ['4.1.23', '4.1'],
    ['4.2.10', '4.2'],
    ['4.2', '4.2'],
    ['4.3.13', null],
    ['3.7.94', null],
    ['unknown', null],
    ['', null],
    ['13.8.1', null],
  ])('%s → %s', (version, line) => {
    expect(runtimeLineFor(version)).toBe(line);
  });
});

describe('loadSpineRuntime', () => {
  it('reports an unsupported version with its full text and loads nothing', async () => {
    const log = vi.fn();
    const importers = fakeImporters();
    expect(await loadSpineRuntime('4.3.13', { importers, log })).toBeNull();
    expect(await loadSpineRuntime('', { importers, log })).toBeNull();
    expect(log.mock.calls).toEqual([
      ['error', 'Spine version not supported: 4.3.13 — export it for Spine 3.8, 4.0, 4.1 or 4.2 and re-import'],
      ['error', 'Spine version not supported:  — export it for Spine 3.8, 4.0, 4.1 or 4.2 and re-import'],
    ]);
  });

  it.each(['4.0.31', '4.1.23', '4.2.22'])('resolves %s to its line\'s module itself', async (version) => {
    const mod = { SceneRenderer: class {} };
    const line = version.slice(0, 3) as keyof RuntimeImporters;
    const got = await loadSpineRuntime(version, { importers: fakeImporters({ [line]: async () => mod }), log: vi.fn() });
    expect(got).toBe(mod);
  });

  it.each([
    ['named export', { spine: { tag: 'named' }, default: { tag: 'default' } }, undefined, 'named'],
    ['default export', { default: { tag: 'default' } }, undefined, 'default'],
    ['page global', {}, { tag: 'global' }, 'global'],
  ])('takes the 3.8 namespace from the %s', async (_label, mod, global, tag) => {
    const got = await loadSpineRuntime('3.8.99', {
      importers: fakeImporters({ '3.8': async () => mod }),
      globalSpine: () => global,
      log: vi.fn(),
    });
    expect(got.tag).toBe(tag);
  });

  it('resolves to null without a 3.8 namespace or when the module fails, never rejecting', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    try {
      const none = await loadSpineRuntime('3.8.55', { importers: fakeImporters({ '3.8': async () => ({}) }), globalSpine: () => undefined, log: vi.fn() });
      expect(none).toBeNull();
      expect(error).toHaveBeenCalledWith('Spine 3.8 object not found in module or window');
      const broken = await loadSpineRuntime('4.0.31', { importers: fakeImporters({ '4.0': () => Promise.reject(new Error('chunk 404')) }), log: vi.fn() });
      expect(broken).toBeNull();
      expect(error.mock.calls.at(-1)?.[0]).toBe('Failed to load Spine runtime:');
    } finally {
      error.mockRestore();
    }
  });
});
