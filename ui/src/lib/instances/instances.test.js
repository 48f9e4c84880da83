import { beforeEach, describe, expect, it } from 'vitest';
import { setLanguageChoice } from '../i18n/i18n.svelte.js';
import { browseSize, entryKind, stepIndex } from './files.js';
import { categoryError, createError, createForm, emptyTextKey, keptTab, playerName, visibleRows } from './library.js';
import { ModGraph, namesList } from './modgraph.js';
import { ModLinks } from './mods.svelte.js';
import { CHECK_CACHE_MS, UpdatesStore, noticeNames, strongestRequirement } from './updates.svelte.js';

beforeEach(() => setLanguageChoice('ru'));

const row = (rowId, over = {}) => ({ rowId, kind: 'copy', sourceVersionId: '1.21.4', label: rowId, isFavorite: false, lastPlayed: null, ...over });

describe('instance library', () => {
  it('sorts played rows first, then favourites, then names with 2 before 10', () => {
    const rows = [row('Мир 10'), row('Мир 2'), row('Любимый', { isFavorite: true }), row('Вчера', { lastPlayed: 100 }), row('Сегодня', { lastPlayed: 200 })];
    expect(visibleRows(rows, [], { kind: 'all' }, '').map((r) => r.rowId)).toEqual(['Сегодня', 'Вчера', 'Любимый', 'Мир 2', 'Мир 10']);
  });

  it('filters by tab and by search on the display name or the version id', () => {
    const rows = [
      row('1.21.4-fabric', { kind: 'primary', sourceVersionId: '1.21.4-fabric' }),
      row('1.20.1', { kind: 'primary', sourceVersionId: '1.20.1', isFavorite: true }),
      row('c1', { label: 'С друзьями', sourceVersionId: '1.20.1-forge' })
    ];
    const cats = [{ categoryId: 'k', label: 'K', rowIds: ['c1'] }];
    const cases = [
      [{ kind: 'all' }, 'fabric', ['1.21.4-fabric']],
      [{ kind: 'all' }, ' MINECRAFT ', ['1.20.1']],
      [{ kind: 'all' }, 'forge', ['c1']],
      [{ kind: 'favorites' }, '', ['1.20.1']],
      [{ kind: 'category', id: 'k' }, '', ['c1']],
      [{ kind: 'category', id: 'gone' }, '', []]
    ];
    for (const [tab, query, want] of cases) {
      expect(visibleRows(rows, cats, tab, query).map((r) => r.rowId), JSON.stringify([tab, query])).toEqual(want);
    }
    expect(visibleRows(rows, cats, { kind: 'all' }, 'Fabric')[0].rowId).toBe('1.21.4-fabric');
  });

  it('words an empty list by what emptied it and drops a vanished category tab', () => {
    expect(emptyTextKey([], { kind: 'favorites' })).toBe('instances.empty.none');
    expect(emptyTextKey([row('a')], { kind: 'favorites' })).toBe('instances.empty.favorites');
    expect(emptyTextKey([row('a')], { kind: 'category', id: 'x' })).toBe('instances.empty.category');
    expect(emptyTextKey([row('a')], { kind: 'all' })).toBe('common.nothingFound');
    expect(keptTab({ kind: 'category', id: 'x' }, [])).toEqual({ kind: 'all' });
    expect(keptTab({ kind: 'category', id: 'x' }, [{ categoryId: 'x' }])).toEqual({ kind: 'category', id: 'x' });
  });

  it('checks the create and category dialogs before any command', () => {
    expect(createForm([])).toEqual({ source: '', label: '', nick: '', mode: 'release' });
    expect(createForm([row('1.20.1', { kind: 'primary', sourceVersionId: '1.20.1' })]).mode).toBe('fixed');
    expect(createForm([row('1.20.1', { kind: 'primary', sourceVersionId: '1.20.1' })], '1.19').source).toBe('1.19');
    const cases = [
      [{ mode: 'fixed', source: '', label: 'x' }, 'instances.error.noVersion'],
      [{ mode: 'fixed', source: '1.20.1', label: '   ' }, 'instances.error.noName'],
      [{ mode: 'release', source: '', label: 'Мой' }, null]
    ];
    for (const [form, want] of cases) expect(createError(form)).toBe(want);
    const cats = [{ categoryId: 'a', label: 'С друзьями' }];
    expect(categoryError('  ', cats)).toBe('instances.error.noCategoryName');
    expect(categoryError('с ДРУЗЬЯМИ ', cats)).toBe('instances.error.categoryExists');
    expect(categoryError('Одиночные', cats)).toBe(null);
  });

  it('plays as the current account first, then the instance nick, else nobody', () => {
    expect(playerName('Steve', { nick: 'Alex' })).toBe('Steve');
    expect(playerName(null, { nick: ' Alex ' })).toBe('Alex');
    expect(playerName(null, { nick: '  ' })).toBe(null);
    expect(playerName(null, { nick: null })).toBe(null);
  });
});

describe('file browser helpers', () => {
  it('sizes, icons and the wrapping viewer step', () => {
    // Sizes in the interface's own units and digits, as everywhere else.
    const sizes = [
      ['ru', 0, '0 Б'],
      ['ru', 1023, '1023 Б'],
      ['ru', 1536, '1,5 КБ'],
      ['ru', 1048576 * 2.25, '2,3 МБ'],
      ['ru', 1073741824 * 3, '3,00 ГБ'],
      ['en', 1536, '1.5 KB'],
      ['fr', 1073741824 * 3, '3,00 Go']
    ];
    for (const [lang, n, want] of sizes) {
      setLanguageChoice(lang);
      expect(browseSize(n), lang + ' ' + n).toBe(want);
    }
    setLanguageChoice('ru');
    const kinds = [
      [{ name: 'mods', isDir: true }, 'folder'],
      [{ name: 'Sodium.JAR' }, 'package'],
      [{ name: 'latest.log' }, 'log'],
      [{ name: 'a.tar.gz' }, 'archive'],
      [{ name: 'level.dat' }, 'code'],
      [{ name: 'options.txt' }, 'text'],
      [{ name: 'README' }, 'file']
    ];
    for (const [e, want] of kinds) expect(entryKind(e), e.name).toBe(want);
    expect([stepIndex(0, -1, 3), stepIndex(2, 1, 3), stepIndex(1, 1, 3)]).toEqual([2, 0, 2]);
  });
});

// A: Fabric API used by mods; L: a library brought by A and B; C: switched off, also uses L.
const mod = (file, enabled = true) => ({ file, name: file.replace('.jar', ''), enabled, size: 1, modified: null });
const link = (file, projectId, dependency, requires = []) => ({ file, projectId, dependency, requires });

describe('mod graph', () => {
  it('offers a shared library as an orphan only when its last user goes', () => {
    const mods = [mod('A.jar'), mod('B.jar'), mod('L.jar')];
    const links = [link('A.jar', 'a', false, ['l']), link('B.jar', 'b', false, ['l']), link('L.jar', 'l', true)];
    let g = new ModGraph(mods, links);
    expect(g.planRemove(mods[0]).orphans).toEqual([]);
    g = new ModGraph([mods[1], mods[2]], links);
    expect(g.planRemove(mods[1]).orphans.map((m) => m.file)).toEqual(['L.jar']);
    expect(g.planRemove(mods[2]).dependents.map((m) => m.file)).toEqual(['B.jar']);
  });

  it('a switched-off user does not keep a dependency when its mod is switched off', () => {
    const mods = [mod('A.jar'), mod('C.jar', false), mod('L.jar')];
    const links = [link('A.jar', 'a', false, ['l']), link('C.jar', 'c', false, ['l']), link('L.jar', 'l', true)];
    const g = new ModGraph(mods, links);
    const plan = g.planDisable(mods[0]);
    expect(plan.orphans.map((m) => m.file)).toEqual(['L.jar']);
    expect(plan.dependents).toEqual([]);
    // Removing is stricter: C still counts as a user.
    expect(g.planRemove(mods[0]).orphans).toEqual([]);
  });

  it('unticking an orphan keeps what it requires too', () => {
    const mods = [mod('A.jar'), mod('X.jar'), mod('Y.jar'), mod('Z.jar')];
    const links = [link('A.jar', 'a', false, ['x', 'z']), link('X.jar', 'x', true, ['y']), link('Y.jar', 'y', true), link('Z.jar', 'z', true)];
    const g = new ModGraph(mods, links);
    const plan = g.planRemove(mods[0]);
    expect(plan.orphans.map((m) => m.file)).toEqual(['X.jar', 'Y.jar', 'Z.jar']);
    expect(g.settle(plan, new Set(['Y.jar', 'Z.jar'])).map((m) => m.file)).toEqual(['Z.jar']);
    expect(g.settle(plan, new Set(['X.jar', 'Y.jar', 'Z.jar'])).length).toBe(3);
  });

  it('switching on brings the switched-off requirements of every level', () => {
    const mods = [mod('A.jar', false), mod('B.jar'), mod('C.jar', false), mod('D.jar', false)];
    const links = [link('A.jar', 'a', false, ['b']), link('B.jar', 'b', true, ['c']), link('C.jar', 'c', true, ['d', 'a']), link('D.jar', 'd', true)];
    const g = new ModGraph(mods, links);
    expect(g.toEnableWith(mods[0]).map((m) => m.file)).toEqual(['C.jar', 'D.jar']);
  });

  it('nests a dependency under the first mod installed on its own up the chain', () => {
    const mods = [mod('A.jar'), mod('Api.jar'), mod('Core.jar'), mod('Lone.jar'), mod('Solo.jar')];
    const links = [
      link('A.jar', 'a', false, ['api', 'missing']),
      link('Api.jar', 'api', true, ['core']),
      link('Core.jar', 'core', true),
      link('Lone.jar', 'lone', true),
      link('gone.jar', 'gone', false, ['lone'])
    ];
    const groups = new ModGraph(mods, links).groups();
    expect(groups.map((x) => [x.mod.file, x.deps.map((d) => d.file)])).toEqual([
      ['A.jar', ['Api.jar', 'Core.jar']],
      ['Lone.jar', []],
      ['Solo.jar', []]
    ]);
    // Without links nothing nests and nothing cascades.
    const bare = new ModGraph(mods, []);
    expect(bare.groups().every((x) => !x.deps.length)).toBe(true);
    expect(bare.planRemove(mods[0]).orphans).toEqual([]);
  });

  it('names three mods and counts the rest, joined the locale way', () => {
    expect(namesList([mod('A.jar'), mod('B.jar')])).toBe('A и B');
    expect(namesList(['A', 'B', 'C', 'D', 'E'].map((n) => mod(n + '.jar')))).toBe('A, B, C и ещё 2');
    setLanguageChoice('en');
    expect(namesList(['A', 'B', 'C'].map((n) => mod(n + '.jar')))).toBe('A, B, and C');
  });

  it('switching several on tries every mod and reports the first failure', async () => {
    const calls = [];
    const exec = async (cmd, args) => {
      calls.push(args.file);
      if (args.file !== 'C.jar') throw 'Такой файл уже есть ' + args.file;
    };
    const links = new ModLinks('r', exec);
    await expect(links.setEnabled([mod('A.jar', false), mod('B.jar', true), mod('C.jar', false), mod('D.jar', false)], true)).rejects.toBe(
      'Такой файл уже есть A.jar'
    );
    expect(calls).toEqual(['A.jar', 'C.jar', 'D.jar']);
  });
});

describe('updates store', () => {
  const item = (path, update = '2.0') => ({ path, kind: 'mod', title: path, current: { number: '1.0' }, update: update && { number: update } });
  function fake(answers) {
    const calls = [];
    const exec = async (cmd, args) => {
      calls.push(cmd);
      const a = answers[cmd];
      const v = typeof a === 'function' ? a(args) : a;
      if (v instanceof Error) throw v.message;
      return v;
    };
    return { calls, exec };
  }

  it('checks once within the cache time and shares a check in flight', async () => {
    let now = 1000;
    const { calls, exec } = fake({ content_updates_check: { items: [item('mods/a.jar')], unknown: 0 } });
    const s = new UpdatesStore('r', { exec, now: () => now });
    await Promise.all([s.check(), s.check()]);
    await s.check();
    expect(calls).toEqual(['content_updates_check']);
    now += CHECK_CACHE_MS;
    await s.check();
    await s.check(true);
    expect(calls.length).toBe(3);
    expect(s.updates.map((i) => i.path)).toEqual(['mods/a.jar']);
  });

  it('a failed check is not cached, and a later one runs again', async () => {
    let fail = true;
    const { calls, exec } = fake({ content_updates_check: () => (fail ? new Error('Modrinth недоступен') : { items: [] }) });
    const s = new UpdatesStore('r', { exec });
    await s.check();
    expect(s.error).toBe('Modrinth недоступен');
    fail = false;
    await s.check();
    expect([calls.length, s.error, s.loading]).toEqual([2, null, false]);
  });

  it('an apply keeps other blocked entries, grows revision only when a file was updated', async () => {
    const applies = [
      { updated: 0, blocked: [], failed: [{ path: 'mods/a.jar', title: 'A', error: 'x' }] },
      { updated: 1, blocked: [{ path: 'mods/b.jar', title: 'B', need: { loader: 'fabric', required: '0.16.5' } }], failed: [] }
    ];
    const { calls, exec } = fake({ content_updates_check: { items: [item('mods/a.jar'), item('mods/b.jar')] }, content_updates_apply: () => applies.shift() });
    const s = new UpdatesStore('r', { exec });
    await s.check();
    await s.update(['mods/a.jar']);
    expect([s.revision, s.failed.length, s.pending.size]).toEqual([0, 1, 0]);
    await s.update(['mods/a.jar', 'mods/b.jar']);
    expect([s.revision, s.failed.length, s.blocked.map((b) => b.path)]).toEqual([1, 0, ['mods/b.jar']]);
    expect(calls.filter((c) => c === 'content_updates_check').length).toBe(3);
  });

  it('a loader upgrade clears the blocked list only when the version moved', async () => {
    const answers = [{ loader: 'fabric', before: '0.15.0', after: '0.15.0' }, { loader: 'fabric', before: '0.15.0', after: '0.16.5' }];
    const { exec } = fake({ content_updates_check: { items: [] }, instance_loader_upgrade: () => answers.shift() });
    const s = new UpdatesStore('r', { exec });
    s.blocked = [{ path: 'mods/b.jar', title: 'B', need: { loader: 'fabric', required: '0.16.5' } }];
    await s.upgradeLoader();
    expect([s.blocked.length, s.loaderResult.after]).toEqual([1, '0.15.0']);
    await s.upgradeLoader();
    expect(s.blocked).toEqual([]);
  });

  it('names the strongest requirement and four titles at most', () => {
    const need = (required) => ({ path: required, title: required, need: { loader: 'fabric', required } });
    expect(strongestRequirement([need('0.15.0'), need('0.16.5'), need('0.9.9')]).required).toBe('0.16.5');
    expect(strongestRequirement([need('1.9'), need('1.10')]).required).toBe('1.10');
    expect(strongestRequirement([{ path: 'x' }])).toBe(null);
    expect(noticeNames(['A', 'B', 'A', 'C', 'D', 'E', 'F'])).toBe('A, B, C, D Ещё 2');
    expect(noticeNames(['A', 'B'])).toBe('A, B');
  });
});
