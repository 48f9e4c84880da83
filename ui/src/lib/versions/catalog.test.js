import { beforeEach, describe, expect, it } from 'vitest';
import { setLanguageChoice } from '../i18n/i18n.svelte.js';
import { groupVersions, kindOf, readVersionCatalog, shownVersions, tabsOf, writeVersionCatalog } from './catalog.js';

const v = (id, versionType = 'release') => ({ id, versionType, releaseTime: '' });
const CATALOG = [
  v('1.21.4'),
  v('24w14a', 'snapshot'),
  v('1.21'),
  v('1.20.6'),
  v('1.20.1-fabric', 'release-fabric'),
  v('1.20.1-forge', 'release-forge'),
  v('1.20.1-neoforge', 'release-neoforge'),
  v('b1.7.3', 'old_beta')
];

describe('version catalogue', () => {
  beforeEach(() => setLanguageChoice('ru'));

  it('shows tabs in their fixed order, loaders only when present', () => {
    expect(tabsOf(CATALOG)).toEqual(['vanilla', 'modpack', 'Fabric', 'Forge', 'NeoForge']);
    expect(tabsOf([v('1.0-quilt', 'release-quilt'), v('1.0-fabric', 'release-fabric')])).toEqual(['vanilla', 'modpack', 'Fabric', 'Quilt']);
    expect(tabsOf([])).toEqual(['vanilla', 'modpack']);
  });

  it('tells kinds by suffix, NeoForge before Forge', () => {
    expect(['1.20.1-neoforge', '1.20.1-forge', '1.20.1-quilt', '1.20.1'].map(kindOf)).toEqual(['NeoForge', 'Forge', 'Quilt', 'vanilla']);
  });

  it('groups releases by minor version, and snapshots split the groups', () => {
    const keys = (opts) => groupVersions(shownVersions(CATALOG, 'vanilla', opts)).map((g) => [g.key, g.items.map((x) => x.id)]);
    expect(keys({})).toEqual([
      ['1.21', ['1.21.4', '1.21']],
      ['1.20', ['1.20.6']]
    ]);
    expect(keys({ snapshots: true })).toEqual([
      ['1.21', ['1.21.4']],
      ['Другие', ['24w14a']],
      ['1.21', ['1.21']],
      ['1.20', ['1.20.6']],
      ['Другие', ['b1.7.3']]
    ]);
    expect(keys({ query: ' 1.21.4 ' })).toEqual([['1.21', ['1.21.4']]]);
    // Loader tabs search the game part of the id.
    expect(shownVersions(CATALOG, 'Fabric', { query: 'fabric' })).toEqual([]);
    expect(shownVersions(CATALOG, 'Fabric', { query: '1.20' }).map((x) => x.id)).toEqual(['1.20.1-fabric']);
  });

  it('a major version other than 1 groups by itself', () => {
    expect(groupVersions([v('2.0.1'), v('2.1')]).map((g) => g.key)).toEqual(['2']);
  });

  it('caches a list or an answer; an empty list counts as none', () => {
    writeVersionCatalog([]);
    expect(readVersionCatalog()).toBe(null);
    writeVersionCatalog([v('1.21')]);
    expect(readVersionCatalog()).toEqual({ versions: [v('1.21')] });
    const answer = { versions: [v('1.21')], latestRelease: '1.21' };
    writeVersionCatalog(answer);
    expect(readVersionCatalog()).toBe(answer);
    writeVersionCatalog(null);
  });
});
