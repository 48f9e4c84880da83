import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { matchError } from '../errors.js';
import { setLanguageChoice } from '../i18n/i18n.svelte.js';
import { stubWindow } from '../test-window.js';
import { changesOf, createLauncherUpdate } from './store.svelte.js';

const tick = () => new Promise((r) => setTimeout(r, 0));

function state(over = {}, update = {}) {
  return {
    current: '1.0.3',
    checkedAt: 1767000000,
    checking: false,
    downloading: false,
    error: null,
    update: update === null ? null : { version: '1.1.0', required: false, notes: '', changes: null, date: null, downloaded: false, ...update },
    gamesRunning: 0,
    ...over
  };
}

describe('changesOf', () => {
  const both = { ru: ['Быстрее'], en: ['Faster'] };
  const cases = [
    ['the interface language first', 'ru', { changes: both, notes: 'n' }, ['Быстрее']],
    ['English for a language without a list', 'de', { changes: both, notes: 'n' }, ['Faster']],
    ['Russian when there is no English', 'de', { changes: { ru: ['Быстрее'] } }, ['Быстрее']],
    ['the notes without changes', 'en', { changes: null, notes: 'Заметки' }, ['Заметки']],
    ['an empty own list stops the search and gives the notes', 'de', { changes: { de: [], en: ['Faster'] }, notes: 'Notes' }, ['Notes']],
    ['nothing without changes and notes', 'ru', { changes: {}, notes: '  ' }, []],
    ['a list that is not a list is not there', 'ru', { changes: { ru: 'text', en: ['Faster'] } }, ['Faster']],
    ['no update', 'ru', null, []]
  ];
  for (const [name, locale, update, want] of cases) it(name, () => expect(changesOf(update, locale)).toEqual(want));
});

describe('the update store', () => {
  let stub;
  let store;
  const logs = () => stub.calls.filter((c) => c.cmd === 'launcher_log_ui').map((c) => c.args.message);
  const downloads = () => stub.calls.filter((c) => c.cmd === 'launcher_update_download').length;

  beforeEach(() => {
    setLanguageChoice('ru');
    stub = stubWindow();
    stub.on('launcher_log_ui', null);
    store = createLauncherUpdate();
  });
  afterEach(() => store.stop());

  it('wants the dialog for an update unless the player put it off', () => {
    const cases = [
      [state({}, null), {}, null],
      [state({}, { required: false }), {}, 'optional'],
      [state({}, { required: false }), { later: true }, null],
      [state({}, { required: false }), { playAnyway: true }, 'optional'],
      [state({}, { required: true }), {}, 'required'],
      [state({}, { required: true }), { later: true }, 'required'],
      [state({}, { required: true }), { playAnyway: true }, null]
    ];
    for (const [s, flags, want] of cases) {
      const st = createLauncherUpdate();
      Object.assign(st, { state: s, later: false, playAnyway: false, ...flags });
      expect(st.popup, JSON.stringify([s.update?.required, flags])).toBe(want);
    }
  });

  it('turns progress into a percent only with a total', () => {
    const cases = [
      [null, null],
      [{ downloaded: 10, total: null }, null],
      [{ downloaded: 10, total: 0 }, null],
      [{ downloaded: 50, total: 100 }, 50],
      [{ downloaded: 1, total: 3 }, 33],
      [{ downloaded: 2, total: 3 }, 67],
      [{ downloaded: 120, total: 100 }, 100]
    ];
    for (const [progress, want] of cases) {
      store.progress = progress;
      expect(store.percent, JSON.stringify(progress)).toBe(want);
    }
  });

  it('shows the launcher error only outside a download, and offers a way out of a required one', () => {
    const cases = [
      // [state, actionError, installing, error shown, play without it, put off]
      [state({ error: 'Обновлений нет' }), null, false, 'Обновлений нет', true, true],
      [state({ error: 'Обновлений нет', downloading: true }), null, false, null, false, false],
      [state({ downloading: true }), 'Обновление уже скачивается', false, 'Обновление уже скачивается', true, false],
      [state({ error: 'x' }), null, true, 'x', false, false],
      // A download that has gone quiet: a way out with no error yet, even during an install.
      [state({ downloading: true, stalled: true }), null, false, null, true, true],
      [state({ downloading: true, stalled: true }), null, true, null, true, true],
      // A stale flag outside a download means nothing.
      [state({ downloading: false, stalled: true }), null, false, null, false, true],
      [state(), null, false, null, false, true]
    ];
    for (const [s, actionError, installing, error, without, postpone] of cases) {
      Object.assign(store, { state: s, actionError, installing });
      const what = JSON.stringify([s.downloading, s.stalled, s.error, actionError, installing]);
      expect(store.error, what).toBe(error);
      expect(store.mayPlayWithout, what).toBe(without);
      expect(store.mayPostpone, what).toBe(postpone);
    }
  });

  it('takes its state at init and from events, once however often it is asked', async () => {
    stub.on('launcher_update_state', state({}, { required: true }));
    store.init();
    store.init();
    await tick();
    expect(stub.calls.filter((c) => c.cmd === 'launcher_update_state')).toHaveLength(1);
    expect(store.popup).toBe('required');
    stub.emit('launcher-update-state', state({ downloading: true }, { required: true }));
    stub.emit('launcher-update-progress', { downloaded: 5, total: 10 });
    expect([store.downloading, store.percent]).toEqual([true, 50]);
    // A failed refresh leaves the state; a good one replaces it.
    stub.on('launcher_update_state', { error: 'сломалось' });
    await store.refresh();
    expect(store.downloading).toBe(true);
    stub.on('launcher_update_state', state({}, null));
    await store.refresh();
    expect(store.popup).toBe(null);
  });

  it('leaves the state empty when the first answer fails', async () => {
    stub.on('launcher_update_state', { error: 'Command launcher_update_state not found' });
    store.init();
    await tick();
    expect(store.state).toBe(null);
    expect(store.popup).toBe(null);
  });

  it('downloads a required update by itself exactly once, and not after a failure', async () => {
    const pending = stub.defer('launcher_update_download');
    store.state = state({}, { required: true });
    expect(store.downloadByItself()).toBe(true);
    // State events that say nothing new yet, and the dialog asking again: no second download.
    store.state = state({}, { required: true });
    expect(store.downloadByItself()).toBe(false);
    store.state = state({ downloading: true }, { required: true });
    expect(store.downloadByItself()).toBe(false);
    pending.reject(new Error('Не получилось скачать обновление — проверь интернет'));
    await tick();
    store.state = state({ error: 'Не получилось скачать обновление — проверь интернет' }, { required: true });
    expect(store.actionError).toBe('Не получилось скачать обновление — проверь интернет');
    expect(store.downloadByItself()).toBe(false);
    expect(downloads()).toBe(1);
    // Optional, downloaded or skipped updates never start by themselves.
    for (const [s, flags] of [
      [state({}, { required: false }), {}],
      [state({}, { required: true, downloaded: true }), {}],
      [state({}, { required: true }), { playAnyway: true }]
    ]) {
      const st = createLauncherUpdate();
      Object.assign(st, { state: s, ...flags });
      expect(st.downloadByItself()).toBe(false);
    }
    expect(downloads()).toBe(1);
  });

  it('installs once at a time, keeps installing after a success and clears it on failure', async () => {
    store.state = state({}, { version: '1.2.0', downloaded: true });
    const pending = stub.defer('launcher_update_install');
    const first = store.install();
    store.install();
    expect(store.installing).toBe(true);
    pending.resolve(null);
    await first;
    expect(store.installing).toBe(true);
    expect(stub.calls.filter((c) => c.cmd === 'launcher_update_install')).toHaveLength(1);

    const again = createLauncherUpdate();
    again.actionError = 'старое';
    stub.on('launcher_update_install', { error: 'Сначала закрой игру — пока она запущена, лаунчер обновлять нельзя' });
    await again.install();
    expect([again.installing, again.actionError]).toEqual([false, 'Сначала закрой игру — пока она запущена, лаунчер обновлять нельзя']);
    expect(logs()).toEqual(['Обновление лаунчера: игрок нажал «Установить» (1.2.0)', 'Обновление лаунчера: игрок нажал «Установить» (?)']);
  });

  it('checks, puts off and plays without, with their log lines', async () => {
    store.state = state({}, null);
    store.actionError = 'старое';
    stub.on('launcher_update_check', { error: 'сеть' });
    await store.check();
    expect(store.actionError).toBe(null);
    expect(store.update).toBe(null);
    stub.on('launcher_update_check', state({}, { version: '1.1.0' }));
    await store.check();
    expect(store.popup).toBe('optional');
    store.postpone();
    expect(store.popup).toBe(null);
    store.state = state({}, { required: true });
    store.skipForNow();
    expect(store.popup).toBe(null);
    expect(logs()).toEqual([
      'Обновление лаунчера: игрок нажал «Проверить»',
      'Обновление лаунчера: игрок нажал «Проверить»',
      'Обновление лаунчера: игрок нажал «Позже»',
      'Обновление лаунчера: обязательное не скачалось, игрок играет без него'
    ]);
  });
});

describe('the update texts of the launcher', () => {
  // Known texts translate through the table; the rest is shown as the launcher wrote it.
  const cases = [
    ['Обновлений нет', 'err.launcherNoUpdate'],
    ['Обновление уже скачивается', 'err.launcherUpdateBusy'],
    ['Не получилось скачать обновление — проверь интернет', 'err.launcherUpdateNetwork'],
    ['Файл обновления не прошёл проверку подписи — ставить его не буду', 'err.launcherUpdateUnsigned'],
    ['Не получилось установить обновление', 'err.launcherUpdateFailed'],
    ['Сначала закрой игру — пока она запущена, лаунчер обновлять нельзя', 'err.launcherGameRunning'],
    ['Отменено', 'err.cancelled'],
    ['Сейчас идёт перенос папки игры — дождись конца и потом обнови лаунчер', null],
    ['Сейчас идёт установка версии — дождись конца и потом обнови лаунчер', null],
    ['Этот лаунчер поставлен системой, и его папка закрыта для записи — обнови его через менеджер пакетов системы', null]
  ];
  for (const [text, key] of cases) it(text, () => expect(matchError(text)?.key ?? null).toBe(key));
});
