import { beforeEach, describe, expect, it } from 'vitest';
import { stubWindow } from '../test-window.js';
import { setLanguageChoice } from '../i18n/i18n.svelte.js';
import { ImportStoreClass, foundCaption } from './store.svelte.js';
import { installProgress } from '../progress/store.svelte.js';

const found = (id, over = {}) => ({
  id,
  launcher: 'prism',
  name: 'Pack ' + id,
  path: '/p/' + id,
  gameVersion: '1.20.1',
  loader: 'fabric',
  loaderVersion: '0.15',
  versionGuessed: false,
  mods: 3,
  worlds: 1,
  imported: false,
  ...over
});

describe('import store', () => {
  let stub;
  let store;
  let refreshed;
  beforeEach(() => {
    setLanguageChoice('ru');
    stub = stubWindow();
    refreshed = 0;
    store = new ImportStoreClass({ refresh: () => refreshed++ });
  });

  it('the first scan ticks only when nothing is ticked; a folder pick always ticks', async () => {
    stub.on('import_scan', { instances: [found('a'), found('b', { gameVersion: '' }), found('c', { imported: true })] });
    await store.scan();
    expect([...store.selected]).toEqual(['a']);
    expect(store.scanned).toBe(true);
    // A second scan with something ticked adds without ticking.
    store.toggle(store.found[0]);
    store.toggle(store.found[0]);
    stub.on('import_scan', { instances: [found('d')] });
    await store.scan();
    expect([...store.selected]).toEqual(['a']);
    expect(store.found.map((f) => f.id)).toEqual(['a', 'b', 'c', 'd']);
    // The folder pick ticks what it found, even with others ticked.
    stub.on('import_scan_folder', (args) => ({ instances: [found('e', { launcher: 'folder', name: args.title })] }));
    await store.pickFolder();
    expect([...store.selected].sort()).toEqual(['a', 'e']);
    expect(store.found.at(-1).name).toBe('Где лежит сборка?');
    // Closing the folder dialog changes nothing.
    stub.on('import_scan_folder', null);
    await store.pickFolder();
    expect(store.found).toHaveLength(5);
    expect(store.groups.map((g) => g.launcher)).toEqual(['prism', 'folder']);
  });

  it('an instance whose version is unknown can never be ticked or sent', async () => {
    stub.on('import_scan', { instances: [found('a'), found('x', { gameVersion: '' })] }).on('import_run', { outcomes: [], cancelled: false });
    await store.scan();
    store.toggle(store.found[1]);
    expect(store.selected.has('x')).toBe(false);
    // A later answer that lost the version of a ticked instance does not send it either.
    stub.on('import_scan', { instances: [found('a', { gameVersion: '' })] });
    await store.scan();
    expect(store.selected.has('a')).toBe(true);
    await store.run();
    expect(stub.names()).not.toContain('import_run');
  });

  it('runs with progress, marks the imported and refreshes the library', async () => {
    stub.on('import_scan', { instances: [found('a'), found('b')] });
    await store.scan();
    const d = stub.defer('import_run');
    const running = store.run();
    expect(store.running).toBe(true);
    expect(store.progressText()).toBe('Готовлюсь…');
    stub.emit('import-progress', { id: 'b', index: 1, total: 2, stage: 'copy', done: 50, size: 200 });
    expect(store.percent).toBe(25);
    expect(store.progressText()).toBe('Копирую файлы «Pack b» · 2 из 2');
    stub.on('import_cancel', null);
    store.cancel();
    store.cancel();
    expect(store.progressText()).toBe('Останавливаю…');
    d.resolve({
      outcomes: [
        { id: 'a', name: 'Pack a', rowId: 'c1', error: null },
        { id: 'b', name: 'Pack b', rowId: null, error: 'Отменено' }
      ],
      cancelled: true
    });
    await running;
    expect(stub.calls.find((c) => c.cmd === 'import_run').args).toEqual({ ids: ['a', 'b'] });
    expect(stub.names().filter((n) => n === 'import_cancel')).toHaveLength(1);
    expect(store.found[0].imported).toBe(true);
    expect([...store.selected]).toEqual(['b']);
    expect(refreshed).toBe(1);
    expect([store.running, store.progress]).toEqual([false, null]);
    expect(store.bubble()).toBe('Остановился, как ты просил. Успел перенести сборок: 1.');
  });

  it.each([
    ['ru', 'Повторить', '7 файлов игры не скачались — может не хватать звуков или текстур'],
    ['en', 'Retry', '7 game files could not be downloaded — sounds or textures may be missing']
  ])('%s: game files an import could not fetch are told, summed, and Retry installs each version again', async (lang, retry, told) => {
    setLanguageChoice(lang);
    stub.on('import_scan', { instances: [found('a'), found('b'), found('c')] });
    await store.scan();
    store.toggle(store.found[1]);
    store.toggle(store.found[2]);
    stub.on('import_run', {
      outcomes: [
        { id: 'a', rowId: 'c1', versionId: '1.20.1', skippedAssets: 4 },
        { id: 'b', rowId: 'c2', versionId: '1.12.2', skippedAssets: 3 },
        { id: 'c', rowId: 'c3', versionId: '1.21' }
      ],
      cancelled: false
    });
    await store.run();
    const notice = installProgress.notice;
    expect([notice?.message, notice?.action?.label]).toEqual([told, retry]);
    stub.on('minecraft_install_vanilla', null);
    await notice.action.run();
    expect(stub.calls.filter((c) => c.cmd === 'minecraft_install_vanilla').map((c) => c.args.versionId)).toEqual(['1.20.1', '1.12.2']);
    expect(installProgress.notice).toBe(null);
  });

  it('words captions and bubbles', async () => {
    expect(foundCaption(found('a'))).toBe('Fabric · 1.20.1');
    expect(foundCaption(found('a', { loader: '' }))).toBe('Ванилла · 1.20.1');
    expect(foundCaption(found('a', { gameVersion: '' }))).toBe('версию не понял');
    expect(store.bubble()).toMatch(/^Я поискал/);
    stub.on('import_scan', { instances: [] });
    await store.scan();
    expect(store.bubble()).toMatch(/^Не нашёл сборок/);
  });
});
