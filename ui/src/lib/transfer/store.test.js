import { beforeEach, describe, expect, it } from 'vitest';
import { stubWindow } from '../test-window.js';
import { setLanguageChoice } from '../i18n/i18n.svelte.js';
import { TransferStore, partHint, sourceOptions, warnings } from './store.svelte.js';

const preview = (over = {}) => ({
  controls: true,
  options: true,
  optifine: false,
  resourcepacks: 0,
  servers: 0,
  worlds: 0,
  targetOptions: false,
  targetOptifine: false,
  resourcepackConflicts: 0,
  serversNew: 0,
  worldConflicts: 0,
  ...over
});
const tick = () => new Promise((r) => setTimeout(r, 0));

describe('transfer texts', () => {
  beforeEach(() => setLanguageChoice('ru'));

  it('warns about what the picked parts replace, in order', () => {
    const cases = [
      { p: preview({ targetOptions: true }), picked: ['controls', 'options'], want: ['Все настройки игры в этой сборке заменятся настройками из той.'] },
      { p: preview({ targetOptions: true }), picked: ['controls'], want: ['Клавиши и мышь в этой сборке заменятся, остальные настройки останутся.'] },
      { p: preview({ targetOptions: true }), picked: ['options'], want: ['Графика, звук и прочее заменятся, а твои клавиши останутся.'] },
      { p: preview({ targetOptions: false }), picked: ['controls', 'options'], want: [] },
      { p: preview({ targetOptifine: true }), picked: ['optifine'], want: ['Настройки OptiFine и шейдеров заменятся.'] },
      { p: preview({ resourcepackConflicts: 0 }), picked: ['resourcepacks'], want: [] },
      { p: preview({ resourcepackConflicts: 2 }), picked: ['resourcepacks'], want: ['Ресурспаки с такими же именами заменятся: 2.'] },
      { p: preview({ serversNew: 3 }), picked: ['servers'], want: ['Серверы добавятся к твоим, одинаковые не задвоятся: 3.'] },
      { p: preview(), picked: ['worlds'], want: ['Миры добавятся рядом с твоими, ничего не заменится.'] },
      {
        p: preview({ targetOptions: true, worldConflicts: 1, serversNew: 1 }),
        picked: ['options', 'servers', 'worlds'],
        want: [
          'Графика, звук и прочее заменятся, а твои клавиши останутся.',
          'Серверы добавятся к твоим, одинаковые не задвоятся: 1.',
          'Миры добавятся рядом с твоими. Совпадающие по имени получат номер: 1.'
        ]
      }
    ];
    for (const c of cases) expect(warnings(c.p, c.picked), JSON.stringify(c.picked)).toEqual(c.want);
  });

  it('hints tell what the source has; servers count only the new ones', () => {
    const p = preview({ optifine: false, resourcepacks: 4, servers: 5, serversNew: 0, worlds: 2 });
    const got = ['controls', 'optifine', 'resourcepacks', 'servers', 'worlds'].map((k) => partHint(p, k));
    expect(got).toEqual(['клавиши, мышь, переключение бега и приседания', 'в той сборке этого нет', 'там: 4', 'в той сборке этого нет', 'там: 2']);
  });

  it('offers every other instance, most recently played first', () => {
    const rows = [
      { rowId: 'a', kind: 'copy', label: 'A', lastPlayed: 10 },
      { rowId: 'me', kind: 'copy', label: 'Me', lastPlayed: 99 },
      { rowId: 'b', kind: 'primary', sourceVersionId: '1.20.1-fabric', label: '1.20.1-fabric' },
      { rowId: 'c', kind: 'copy', label: 'C', lastPlayed: 30 }
    ];
    expect(sourceOptions(rows, 'me')).toEqual([
      { value: 'c', label: 'C' },
      { value: 'a', label: 'A' },
      { value: 'b', label: 'Fabric 1.20.1' }
    ]);
  });
});

describe('transfer store', () => {
  let stub;
  let refreshed;
  let store;
  beforeEach(() => {
    setLanguageChoice('ru');
    stub = stubWindow();
    refreshed = 0;
    store = new TransferStore('me', { refresh: () => refreshed++ });
  });

  it('keeps only the preview of the newest source', async () => {
    const first = stub.defer('transfer_preview');
    const a = store.pick('a');
    stub.on('transfer_preview', (args) => preview({ worlds: args.fromRow === 'b' ? 7 : 1 }));
    await store.pick('b');
    first.resolve(preview({ worlds: 99 }));
    await a;
    expect([store.source, store.preview.worlds, store.loading]).toEqual(['b', 7, false]);
    expect(stub.calls.map((c) => c.args)).toEqual([
      { fromRow: 'a', toRow: 'me' },
      { fromRow: 'b', toRow: 'me' }
    ]);
  });

  it('sends only parts that are ticked and available, and follows the progress while it runs', async () => {
    stub.on('transfer_preview', preview({ servers: 4, serversNew: 0, worlds: 2 }));
    await store.pick('a');
    store.set('servers', true);
    store.set('worlds', true);
    expect(store.picked).toEqual(['controls', 'worlds']);
    const run = stub.defer('transfer_run');
    const running = store.run();
    await tick();
    stub.emit('transfer-progress', { done: 50, size: 200 });
    expect(store.percent).toBe(25);
    run.resolve({ files: 3, servers: 0, worlds: 2, backup: null });
    await running;
    expect(stub.calls.at(-1).args).toEqual({
      fromRow: 'a',
      toRow: 'me',
      choice: { controls: true, options: false, optifine: false, resourcepacks: false, servers: false, worlds: true }
    });
    expect([store.running, store.progress, refreshed, store.result.worlds]).toEqual([false, null, 1, 2]);
    // The listener is gone with the run.
    stub.emit('transfer-progress', { done: 1, size: 2 });
    expect(store.progress).toBe(null);
  });

  it('a cancel is sent once and its error shown; the preview and choice stay', async () => {
    stub.on('transfer_preview', preview()).on('transfer_cancel', null);
    await store.pick('a');
    const run = stub.defer('transfer_run');
    const running = store.run();
    await tick();
    store.cancel();
    store.cancel();
    expect(store.cancelling).toBe(true);
    run.reject(new Error('Отменено'));
    await running;
    expect(stub.calls.filter((c) => c.cmd === 'transfer_cancel')).toHaveLength(1);
    expect([store.error, store.cancelling, !!store.preview, store.choice.controls, refreshed]).toEqual(['Отменено', false, true, true, 0]);
    // Nothing picked: no run at all.
    store.set('controls', false);
    await store.run();
    expect(stub.calls.filter((c) => c.cmd === 'transfer_run')).toHaveLength(1);
  });
  // The import and the transfer share the back end's text, and the error table words it as the import.
  it('words a busy run in English by the error table', async () => {
    setLanguageChoice('en');
    stub.on('transfer_preview', preview()).on('transfer_run', { error: 'Перенос уже идёт' });
    await store.pick('a');
    await store.run();
    expect(store.error).toBe('An import is already running — wait for it to finish.');
  });
});
