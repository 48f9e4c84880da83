import { describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn(async () => {}) }));
const { applyLimit, compareVersionIds, loadRecent, recommendedServerVersion, bestInstalledServerVersion } = await import('./recent.svelte.js');

const entry = (id, lastPlayed, pinned = false) => ({ server: { projectId: id }, lastPlayed, pinned });

describe('recent servers', () => {
  it('keeps every pinned entry and drops the oldest others past 12', () => {
    const pinned = Array.from({ length: 12 }, (_, i) => entry('p' + i, i, true));
    expect(applyLimit([entry('new', 1000), ...pinned]).map((e) => e.server.projectId)).toEqual(pinned.map((e) => e.server.projectId).reverse());
    const few = applyLimit([entry('a', 1), entry('b', 3, true), entry('c', 2)]);
    expect(few.map((e) => e.server.projectId)).toEqual(['b', 'c', 'a']);
  });

  it('loads only well-formed entries', () => {
    expect(loadRecent('{')).toEqual([]);
    expect(loadRecent('{"a":1}')).toEqual([]);
    expect(loadRecent(JSON.stringify([entry('a', 1), { server: {}, lastPlayed: 2 }, { server: { projectId: 'b' }, lastPlayed: '3' }]))).toEqual([entry('a', 1)]);
  });

  it('orders versions piece by piece', () => {
    expect(compareVersionIds('1.20.1', '1.20')).toBeGreaterThan(0);
    expect(compareVersionIds('1.20-pre1', '1.20')).toBeLessThan(0);
    expect(compareVersionIds('1.9', '1.10')).toBeLessThan(0);
    expect(recommendedServerVersion({ gameVersions: ['24w01a', '1.21-rc1'] })).toBe('1.21-rc1');
    expect(recommendedServerVersion({ gameVersions: ['1.8.9', '1.20.4', '24w01a'] })).toBe('1.20.4');
    expect(recommendedServerVersion({ recommendedVersion: '1.8.9', gameVersions: [] })).toBe('1.8.9');
  });

  it('counts only plain primary rows as installed for a server', () => {
    const rows = [
      { rowId: '1.20.1-fabric', kind: 'primary', sourceVersionId: '1.20.1-fabric' },
      { rowId: '1.19.4', kind: 'primary', sourceVersionId: '1.19.4' }
    ];
    expect(bestInstalledServerVersion({ gameVersions: ['1.20.1', '1.19.4'], recommendedVersion: '1.20.1' }, rows)).toBe('1.19.4');
    expect(bestInstalledServerVersion({ gameVersions: ['1.20.1'] }, rows)).toBe(null);
  });
});
