import { beforeEach, describe, expect, it } from 'vitest';
import { setLanguageChoice } from '../i18n/i18n.svelte.js';
import { stubWindow } from '../test-window.js';
import { StorageStore, enoughSpace, sizeText, storageErrorText } from './storage.svelte.js';

const GiB = 1073741824;
const MiB = 1048576;

describe('sizes and room', () => {
  beforeEach(() => setLanguageChoice('ru'));
  const sizes = [
    [1048575, '1024 КБ'],
    [1048576, '1 МБ'],
    [1073741824, '1.0 ГБ'],
    [300, '1 КБ']
  ];
  for (const [b, want] of sizes) it(String(b), () => expect(sizeText(b)).toBe(want));

  it('asks for 256 MiB of headroom unless the move is a rename', () => {
    expect(enoughSpace({ needBytes: 10 * GiB, freeBytes: 10 * GiB + 200 * MiB, fast: false })).toBe(false);
    expect(enoughSpace({ needBytes: 10 * GiB, freeBytes: 10 * GiB + 256 * MiB, fast: false })).toBe(true);
    expect(enoughSpace({ needBytes: 10 * GiB, freeBytes: 0, fast: true })).toBe(true);
    expect(enoughSpace({ needBytes: 10 * GiB, freeBytes: null, fast: false })).toBe(true);
    expect(enoughSpace(null)).toBe(true);
  });

  it('words storage codes itself and other texts through the table', () => {
    expect(storageErrorText('storage:cancelled')).toBe('Перенос остановлен. Всё осталось на старом месте.');
    setLanguageChoice('en');
    expect(storageErrorText('storage:noAccess')).toMatch(/^I'm not allowed to write/);
    expect(storageErrorText('Сборка не найдена')).toBe('Instance not found');
  });
});

describe('the move', () => {
  let stub;
  beforeEach(() => {
    setLanguageChoice('ru');
    stub = stubWindow();
    Object.assign(StorageStore, { info: null, plan: null, notice: null, progress: null, moving: false, cancelling: false, checking: false });
  });

  const info = (gamesRoot) => ({ gamesRoot, isDefault: false, freeBytes: 5 * GiB, portable: false, vault: { encrypted: true } });

  it('plans, moves with progress and reports; a cancel ends with the kept-old notice', async () => {
    stub
      .on('storage_info', info('/old'))
      .on('storage_pick_folder', '/new')
      .on('storage_plan_move', (a) => ({ target: a.target + '/DE Radarede/minecraft', needBytes: 3 * GiB, freeBytes: 5 * GiB, fast: false }))
      .on('storage_move_cancel', null);
    await StorageStore.load();
    await StorageStore.pickFolder();
    expect(StorageStore.plan).toMatchObject({ needBytes: 3 * GiB, reset: false });
    expect(stub.calls.find((c) => c.cmd === 'storage_plan_move').args).toEqual({ target: '/new' });

    const move = stub.defer('storage_move');
    const running = StorageStore.confirm();
    expect(StorageStore.moving).toBe(true);
    expect(StorageStore.progress).toEqual({ phase: 'prepare', done: 0, total: 3 * GiB });
    stub.emit('storage-move-progress', { phase: 'copy', done: GiB, total: 3 * GiB });
    expect(StorageStore.percent).toBe(33);
    await StorageStore.cancel();
    await StorageStore.cancel();
    expect(stub.names().filter((n) => n === 'storage_move_cancel')).toHaveLength(1);
    move.reject(new Error('storage:cancelled'));
    await running;
    expect(StorageStore.notice).toEqual({ kind: 'error', text: 'Перенос остановлен. Всё осталось на старом месте.' });
    expect(StorageStore.plan).not.toBe(null);
    expect(StorageStore.moving).toBe(false);
    expect(StorageStore.progress).toBe(null);
    // Late progress after the end is ignored; the info was loaded again.
    stub.emit('storage-move-progress', { phase: 'copy', done: 2, total: 3 });
    expect(StorageStore.progress).toBe(null);
    expect(stub.names().filter((n) => n === 'storage_info')).toHaveLength(2);
  });

  it('refuses a move without enough room and ends a good one with the done notice', async () => {
    stub.on('storage_info', info('/old')).on('storage_plan_move', { target: '/x', needBytes: 10 * GiB, freeBytes: 10 * GiB + 200 * MiB, fast: false });
    await StorageStore.prepare('/x');
    await StorageStore.confirm();
    expect(stub.names()).not.toContain('storage_move');

    stub.on('storage_plan_move', { target: '/x', needBytes: GiB, freeBytes: null, fast: true }).on('storage_move', { info: info('/x'), leftovers: false });
    await StorageStore.prepareReset();
    expect(StorageStore.plan.reset).toBe(true);
    await StorageStore.confirm();
    expect(StorageStore.notice).toEqual({ kind: 'ok', text: 'Готово! Сборки вернулись на старое место 🐾' });
    expect(StorageStore.plan).toBe(null);
  });

  it('offers a new place while the drive of the game folder is gone, and says nothing was carried', async () => {
    const gone = { ...info('/media/usb/minecraft'), freeBytes: null, gamesRootMissing: true };
    const back = { ...info('/data/minecraft'), isDefault: true };
    stub
      .on('storage_info', gone)
      .on('storage_plan_move', { target: '/data/minecraft', needBytes: 0, freeBytes: 5 * GiB, fast: false })
      .on('storage_move', { info: back, leftovers: false });
    await StorageStore.load();
    expect(StorageStore.locked).toBe(false);
    await StorageStore.prepareReset();
    expect(StorageStore.plan).toMatchObject({ reset: true, gone: true });
    stub.on('storage_info', back);
    await StorageStore.confirm();
    expect(StorageStore.notice).toEqual({
      kind: 'ok',
      text: 'Готово! Теперь сборки живут в новой папке. Всё, что было на отключённом диске, там и осталось 🐾'
    });
    expect(StorageStore.info.gamesRootMissing).toBeFalsy();
  });
});
