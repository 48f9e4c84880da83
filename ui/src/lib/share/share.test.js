import { beforeEach, describe, expect, it } from 'vitest';
import { stubWindow } from '../test-window.js';
import { setLanguageChoice } from '../i18n/i18n.svelte.js';
import { ExportSelection, exportSizeText, serverHowText } from './selection.js';
import { ExportStore, exportProgress } from './store.svelte.js';

const file = (path, size, over = {}) => ({ path, name: path.split('/').pop(), isDir: false, size, defaultOn: false, children: [], ...over });
const dir = (path, children, over = {}) =>
  file(path, children.reduce((s, c) => s + c.size, 0), { isDir: true, children, ...over });
const TREE = [
  dir('config', [file('config/a.toml', 100), file('config/b.toml', 200)], { defaultOn: true }),
  dir('logs', [file('logs/latest.log', 5000)]),
  dir('mods', [file('mods/x.jar', 1000), file('mods/y.jar', 2000)], { defaultOn: true }),
  dir('emptydir', []),
  file('options.txt', 50, { defaultOn: true })
];

describe('export selection', () => {
  it('starts from the defaults, or from a saved list by folder or child path', () => {
    const cases = [
      { saved: null, on: ['config/a.toml', 'config/b.toml', 'mods/x.jar', 'mods/y.jar', 'options.txt'], states: ['on', 'off', 'on', 'off', 'on'] },
      { saved: ['mods/y.jar', 'logs'], on: ['logs/latest.log', 'mods/y.jar'], states: ['off', 'on', 'partial', 'off', 'off'] },
      { saved: [], on: [], states: ['off', 'off', 'off', 'off', 'off'] }
    ];
    for (const c of cases) {
      const s = new ExportSelection(TREE).reset(c.saved);
      expect([...s.selected].sort(), JSON.stringify(c.saved)).toEqual(c.on);
      expect(TREE.map((n) => s.stateOf(n))).toEqual(c.states);
    }
  });

  it('sends a fully ticked folder by its own path and a partial one by its children', () => {
    const s = new ExportSelection(TREE).reset(['mods/x.jar']);
    expect(s.paths).toEqual(['mods/x.jar']);
    s.toggle('mods/y.jar');
    expect(s.paths).toEqual(['mods']);
    s.toggleTop(TREE[0]);
    s.toggleTop(TREE[4]);
    s.toggleTop(TREE[3]);
    expect(s.paths).toEqual(['config', 'mods', 'emptydir', 'options.txt']);
    expect(s.size).toBe(100 + 200 + 1000 + 2000 + 50);
    // A partial folder is filled by its top box; a full one is emptied.
    s.toggle('config/a.toml');
    expect(s.stateOf(TREE[0])).toBe('partial');
    s.toggleTop(TREE[0]);
    expect(s.stateOf(TREE[0])).toBe('on');
    s.toggleTop(TREE[0]);
    expect(s.stateOf(TREE[0])).toBe('off');
    expect(s.empty).toBe(false);
  });

  it('words sizes and the server how-to', () => {
    setLanguageChoice('en');
    const sizes = [
      [0, '0 B'],
      [1023, '1023 B'],
      [1024, '1.0 KB'],
      [1536, '1.5 KB'],
      [1048575, '1024.0 KB'],
      [1048576, '1.0 MB'],
      [5 * 1073741824 + 1073741824 / 4, '5.25 GB']
    ];
    for (const [b, text] of sizes) expect(exportSizeText(b), String(b)).toBe(text);
    expect(serverHowText('neoforge', '21.1.9', '1.21.1')).toMatch(/^Install NeoForge 21\.1\.9 for Minecraft 1\.21\.1 /);
    expect(serverHowText('legacyfabric', '', '1.8.9')).toMatch(/^Install legacyfabric for Minecraft 1\.8\.9 /);
    setLanguageChoice('ru');
    expect(exportSizeText(1536)).toBe('1,5 КБ');
  });
});

const overview = (over = {}) => ({
  label: 'Мой пак',
  iconUrl: null,
  minecraft: '1.20.1',
  loader: 'fabric',
  loaderVersion: '0.15.11',
  tree: TREE,
  saved: null,
  ...over
});
const saved = (over = {}) => ({ name: '', version: '', selected: null, target: 'mrpack', serverFormat: 'zip', includeIcon: true, ...over });

describe('export store', () => {
  let stub;
  beforeEach(() => {
    setLanguageChoice('ru');
    stub = stubWindow();
  });

  it('takes its choices from the saved settings, within what the instance allows', async () => {
    const cases = [
      { ov: overview(), want: { name: 'Мой пак', version: '1.0.0', target: 'mrpack', serverFormat: 'zip', includeIcon: true } },
      {
        ov: overview({ saved: saved({ name: '  Друзьям ', version: ' 2.1 ', target: 'server', serverFormat: 'folder', includeIcon: false }) }),
        want: { name: 'Друзьям', version: '2.1', target: 'server', serverFormat: 'folder', includeIcon: false }
      },
      // A vanilla instance saved for a server opens for a friend.
      { ov: overview({ loader: '', saved: saved({ name: '   ', target: 'server' }) }), want: { name: 'Мой пак', version: '1.0.0', target: 'mrpack', serverFormat: 'zip', includeIcon: true } }
    ];
    for (const c of cases) {
      stub.on('pack_export_overview', c.ov);
      const s = new ExportStore('r1');
      await s.load();
      const got = { name: s.name, version: s.version, target: s.target, serverFormat: s.serverFormat, includeIcon: s.includeIcon };
      expect(got).toEqual(c.want);
      expect(s.loading).toBe(false);
    }
    expect(stub.calls.at(-1)).toEqual({ cmd: 'pack_export_overview', args: { rowId: 'r1' } });
  });

  it('runs only when it can, and sends what the player chose', async () => {
    stub.on('pack_export_overview', overview({ saved: saved({ selected: ['mods/x.jar', 'mods/y.jar', 'options.txt'] }) }));
    const s = new ExportStore('r1');
    expect(s.canRun).toBe(false);
    await s.load();
    const cases = [
      { target: 'mrpack', name: 'Pack', loader: 'fabric', ok: true },
      { target: 'mrpack', name: '   ', loader: 'fabric', ok: false },
      { target: 'server', name: '', loader: 'fabric', ok: true },
      { target: 'server', name: 'Pack', loader: '', ok: false }
    ];
    for (const c of cases) {
      s.overview = { ...s.overview, loader: c.loader };
      s.target = c.target;
      s.name = c.name;
      expect(s.canRun, JSON.stringify(c)).toBe(c.ok);
    }
    s.overview = { ...s.overview, loader: 'fabric' };
    s.target = 'mrpack';
    s.name = ' Pack ';
    s.version = '  ';
    const report = { path: '/out/Pack.mrpack', fileName: 'Pack.mrpack', target: 'mrpack', linked: 1, embedded: 2, skipped: 0, mods: 2, clientOnly: 0, offline: false };
    stub.on('pack_export_run', report);
    await s.run();
    expect(stub.calls.at(-1).args).toEqual({
      rowId: 'r1',
      settings: { name: 'Pack', version: '1.0.0', selected: ['mods', 'options.txt'], target: 'mrpack', serverFormat: 'zip', includeIcon: true }
    });
    expect(s.result).toEqual(report);
    stub.on('pack_export_reveal', { error: 'Не нашёл, куда сохранить выгрузку' });
    await s.reveal();
    expect(stub.calls.at(-1)).toEqual({ cmd: 'pack_export_reveal', args: { path: '/out/Pack.mrpack' } });
    expect(s.error).toBe('Не нашёл, куда сохранить выгрузку');
  });

  it('a cancelled run returns to the form quietly; another failure is shown translated', async () => {
    stub.on('pack_export_overview', overview()).on('pack_export_cancel', null);
    const s = new ExportStore('r1');
    await s.load();
    const run = stub.defer('pack_export_run');
    const running = s.run();
    await new Promise((r) => setTimeout(r, 0));
    expect(s.running).toBe(true);
    expect(s.canRun).toBe(false);
    s.cancel();
    run.reject(new Error('Отменено'));
    await running;
    expect(stub.calls.map((c) => c.cmd)).toContain('pack_export_cancel');
    expect([s.running, s.error, s.result, s.name, s.selection.paths]).toEqual([false, null, null, 'Мой пак', ['config', 'mods', 'options.txt']]);
    setLanguageChoice('en');
    stub.on('pack_export_run', { error: 'Выгрузка уже идёт — подожди, пока закончится' });
    await s.run();
    expect(s.error).not.toMatch(/[а-я]/);
  });

  it('shows the export line of the page progress only', () => {
    const cases = [
      [null, { text: 'Выгружаю…', percent: null }],
      [{ phase: 'install', message: 'x', variant: 'determinate', done: 1, total: 2 }, { text: 'Выгружаю…', percent: null }],
      [{ phase: 'export', message: 'Считаю', variant: 'determinate', done: 1, total: 3 }, { text: 'Считаю', percent: 33 }],
      [{ phase: 'export', message: 'Ищу', variant: 'indeterminate', done: 0, total: 0 }, { text: 'Ищу', percent: null }]
    ];
    setLanguageChoice('ru');
    for (const [line, want] of cases) expect(exportProgress(line)).toEqual(want);
  });
});
