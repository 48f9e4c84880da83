import { beforeEach, describe, expect, it } from 'vitest';
import { setLanguageChoice } from '../i18n/i18n.svelte.js';
import { DEFAULT_CATALOGUE_FILTERS, categoryLabel, fitsTarget } from './filters.svelte.js';
import { cardState, catalogueView, pickTarget, pinFilters, pinnedDefaults } from './screen.js';

const row = (rowId, lastPlayed = 0, kind = 'primary') => ({ rowId, kind, sourceVersionId: rowId, label: rowId, lastPlayed });

describe('content catalogue screen', () => {
  beforeEach(() => setLanguageChoice('ru'));

  it('picks the target: stored row, then the selected version, then the latest modded row', () => {
    const rows = [row('1.21', 900), row('1.20.1-fabric', 500), row('1.19.2-forge'), row('1.18')];
    const cases = [
      { stored: '1.18', selected: '1.21', want: '1.18' },
      { stored: 'gone', selected: '1.19.2-forge', want: '1.19.2-forge' },
      { stored: '', selected: '', want: '1.20.1-fabric' },
      { stored: '', selected: 'gone', rows: [row('1.21', 1), row('1.20', 2)], want: '1.20' },
      { stored: '', selected: '', rows: [], want: '' }
    ];
    for (const c of cases) {
      expect(pickTarget(c.rows ?? rows, c.stored, c.selected), JSON.stringify(c)).toBe(c.want);
    }
  });

  it('pins the version for every type and the compatible loaders for mods', () => {
    const f = { ...DEFAULT_CATALOGUE_FILTERS, loaders: ['forge'], excludeLoaders: ['quilt'], exclusions: ['archived'], categories: ['magic'] };
    const cases = [
      { target: { gameVersion: '1.20.1', loader: 'fabric' }, type: 'mod', versions: ['1.20.1'], loaders: ['fabric'], excludeLoaders: [] },
      { target: { gameVersion: '1.19.2', loader: 'quilt' }, type: 'mod', versions: ['1.19.2'], loaders: ['quilt', 'fabric'], excludeLoaders: [] },
      { target: { gameVersion: '1.20.1', loader: 'fabric' }, type: 'resourcepack', versions: ['1.20.1'], loaders: ['forge'], excludeLoaders: ['quilt'] },
      { target: null, type: 'mod', versions: [], loaders: ['forge'], excludeLoaders: ['quilt'] }
    ];
    for (const c of cases) {
      const p = pinFilters(f, c.target, c.type);
      expect([p.versions, p.loaders, p.excludeLoaders], JSON.stringify(c)).toEqual([c.versions, c.loaders, c.excludeLoaders]);
    }
    const d = pinnedDefaults(f, { gameVersion: '1.20.1', loader: null }, 'shader');
    expect([d.categories, d.exclusions, d.versions]).toEqual([[], ['archived'], ['1.20.1']]);
  });

  it('tells the state of a hit, busy first', () => {
    const installed = new Map([
      ['a', { matchesInstance: true }],
      ['b', { matchesInstance: false }]
    ]);
    expect(['a', 'b', 'c'].map((id) => cardState(id, installed, new Set()))).toEqual(['installed', 'other', 'idle']);
    expect(cardState('a', installed, new Set(['a']))).toBe('busy');
  });

  it('gives the hint that applies first', () => {
    const rows = [row('1.20.1'), row('1.19.2-forge'), row('1.19.2'), row('1.20.1-fabric')];
    const base = { rows, type: 'mod', filters: { ...DEFAULT_CATALOGUE_FILTERS, versions: ['1.20.1'] } };
    const cases = [
      { over: { rows: [], targetRowId: '', target: null }, text: 'Сначала установи версию', action: null },
      {
        over: { targetRowId: '1.20.1-fabric', target: { gameVersion: '1.20.1', loader: 'fabric' }, filters: { ...base.filters, versions: ['1.19.2'] } },
        text: 'Ты смотришь проекты для 1.19.2, а «Fabric 1.20.1» — на 1.20.1.',
        action: { label: 'Переключиться на «Forge 1.19.2»', row: '1.19.2-forge' }
      },
      {
        over: { targetRowId: '1.20.1-fabric', target: { gameVersion: '1.20.1', loader: 'fabric' }, filters: { ...base.filters, versions: ['1.12.2'] } },
        text: 'Ты смотришь проекты для 1.12.2',
        action: { label: 'Установить эту версию', picker: true }
      },
      { over: { targetRowId: '1.20.1', target: { gameVersion: '1.20.1', loader: null } }, text: 'В твоей сборке «Minecraft 1.20.1»', action: { label: 'Переключиться на «Fabric 1.20.1»', row: '1.20.1-fabric' } },
      {
        over: { rows: [row('1.20.1')], targetRowId: '1.20.1', target: { gameVersion: '1.20.1', loader: null } },
        text: 'В твоей сборке «Minecraft 1.20.1»',
        action: { label: 'Сделать сборку с модами', picker: true }
      },
      { over: { targetRowId: '1.20.1', target: { gameVersion: '1.20.1', loader: null }, type: 'datapack' }, text: 'Если у датапака', action: null },
      { over: { targetRowId: '1.20.1-fabric', target: { gameVersion: '1.20.1', loader: 'fabric' }, type: 'shader' }, text: 'Шейдерам нужен мод Iris', action: null },
      { over: { targetRowId: '1.20.1', target: { gameVersion: '1.20.1', loader: null }, type: 'shader' }, hint: null }
    ];
    for (const c of cases) {
      const v = catalogueView({ ...base, ...c.over });
      if ('hint' in c) expect(v.hint, JSON.stringify(c.over)).toBe(null);
      else {
        expect(v.hint.text.startsWith(c.text), v.hint.text).toBe(true);
        expect(v.hint.action).toEqual(c.action);
      }
    }
    const vanilla = catalogueView({ ...base, targetRowId: '1.20.1', target: { gameVersion: '1.20.1', loader: null } });
    expect([vanilla.needsLoader, vanilla.pageTarget]).toEqual([true, null]);
    expect(vanilla.pinnedNote).toBe('Я показываю только то, что подходит к «Minecraft 1.20.1» на Minecraft 1.20.1. Может, нужного для этой версии просто ещё нет.');
  });

  it('fits versions to a target and labels categories', () => {
    const cases = [
      { v: { gameVersions: ['1.20.1'], loaders: ['fabric'] }, target: { gameVersion: '1.20.1', loader: 'quilt', projectType: 'mod' }, want: true },
      { v: { gameVersions: ['1.20.1'], loaders: ['forge'] }, target: { gameVersion: '1.20.1', loader: 'neoforge', projectType: 'mod' }, want: false },
      { v: { gameVersions: ['1.20.1'], loaders: ['forge'] }, target: { gameVersion: '1.20.1', loader: 'quilt', projectType: 'mod' }, want: false },
      { v: { gameVersions: ['1.19.2'], loaders: ['minecraft'] }, target: { gameVersion: '1.20.1', loader: null, projectType: 'resourcepack' }, want: false },
      { v: { gameVersions: ['1.20.1'], loaders: ['minecraft'] }, target: { gameVersion: '1.20.1', loader: null, projectType: 'resourcepack' }, want: true }
    ];
    for (const c of cases) expect(fitsTarget(c.v, c.target), JSON.stringify(c)).toBe(c.want);
    expect(['magic', 'neoforge', 'bta-babric', 'mystery'].map(categoryLabel)).toEqual(['Магия', 'NeoForge', 'BTA (Babric)', 'mystery']);
  });
});
