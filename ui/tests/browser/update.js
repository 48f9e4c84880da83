// Browser tests of the launcher-update dialog, the settings "updates" tab and the what's-new
// dialog over the stub bridge.
import { readFileSync } from 'node:fs';
import { answered, expectEq, expectTrue, frames, openPage, quiet, still, until } from './harness.js';

const en = JSON.parse(readFileSync(new URL('../../src/lib/i18n/dict/en.json', import.meta.url), 'utf8'));

function updateState(over = {}, update = {}) {
  return {
    current: '1.0.3',
    checkedAt: 1767225600,
    checking: false,
    downloading: false,
    error: null,
    update:
      update === null
        ? null
        : {
            version: '1.1.0',
            required: false,
            notes: 'Быстрее и надёжнее',
            changes: { ru: ['Папку игры можно перенести', 'Журнал сжимается'], en: ['The game folder can be moved', 'The log is compressed'] },
            date: '2026-12-30T10:00:00Z',
            downloaded: false,
            ...update
          },
    gamesRunning: 0,
    ...over
  };
}

const NOTES = {
  build: '5d1c0a9e3f7b24c68e0d91a7b3c5f2e4a6d8b0c1',
  sections: [
    { title: 'Хранилище', items: ['Папку игры можно перенести на другой диск прямо из настроек'] },
    { title: 'Журнал', items: ['Старые журналы сжимаются и удаляются через неделю'] },
    { title: '', items: ['Первый выпуск DE Radarede для Linux'] }
  ]
};

const DIALOG = '#launcher-update-dialog';
const WHATS_NEW = '#whats-new-dialog';

const texts = (page, sel) => page.locator(sel).allTextContents().then((l) => l.map((s) => s.trim()));
const actions = (page) =>
  page.evaluate((sel) => [...document.querySelectorAll(sel + ' [data-update-action]')].map((b) => [b.dataset.updateAction, b.disabled]), DIALOG);
const logLines = async (page) => (await page.calls('launcher_log_ui')).map((c) => c.args.message);
const emitState = (page, s) => page.evaluate((s) => window.__stub.emit('launcher-update-state', s), s);

export function updateTests({ browser, server, shot }) {
  return [
    [
      'update dialog: a required update arrives, downloads by itself, and becomes ready',
      async () => {
        const page = await openPage(browser, server, '/', { launcher_update_state: updateState({}, null), whats_new_pending: null });
        expectEq(await page.locator(DIALOG).count(), 0, 'no dialog without an update');
        await page.evaluate(() => {
          window.__download = window.__stub.defer('launcher_update_download');
          window.__install = window.__stub.defer('launcher_update_install');
        });
        const required = updateState({}, { version: '1.2.0', required: true });
        await emitState(page, required);
        await page.waitForSelector(DIALOG);
        expectEq(await page.getAttribute(DIALOG, 'aria-label'), 'Важное обновление лаунчера', 'title');
        expectTrue((await page.textContent(DIALOG + ' .pixel .text')).trim().startsWith('Вышла важная версия 1.2.0.'), 'required text');
        expectEq(await texts(page, DIALOG + ' .changes li'), ['Папку игры можно перенести', 'Журнал сжимается'], 'changes');
        // Locked: no close button, and neither Escape nor a click beside it closes it.
        expectEq(await page.locator(DIALOG + ' .close').count(), 0, 'no close button');
        await page.keyboard.press('Escape');
        await page.mouse.click(30, 400);
        // A dialog on its way out would have faded and gone by now.
        await still(page);
        expectEq(await page.locator(DIALOG).count(), 1, 'still shown');

        // The launcher says it is downloading; events that change nothing start no second one.
        await emitState(page, { ...required, downloading: true });
        await emitState(page, { ...required, downloading: true });
        await page.evaluate(() => window.__stub.emit('launcher-update-progress', { downloaded: 50, total: 100 }));
        await page.waitForSelector(DIALOG + ' [data-update=downloading]');
        expectEq(await page.textContent(DIALOG + ' [data-update=downloading] .words'), 'Скачиваю обновление: 50%', 'percent');
        expectEq(await page.evaluate((d) => document.querySelector(d + ' .bar').style.width, DIALOG), '50%', 'bar');
        expectEq(await page.evaluate((d) => document.querySelector(d + ' .track').getBoundingClientRect().height, DIALOG), 8, 'bar height');
        expectEq(await actions(page), [['install', true]], 'only a disabled install while downloading');
        await shot(page, 'update-required-downloading-ru');
        await page.evaluate(() => window.__stub.emit('launcher-update-progress', { downloaded: 7, total: null }));
        await page.waitForFunction((d) => document.querySelector(d + ' .words')?.textContent === 'Скачиваю обновление…', DIALOG);
        expectEq(await page.evaluate((d) => document.querySelector(d + ' .bar').classList.contains('sliding'), DIALOG), true, 'sliding bar');

        await emitState(page, { ...required, update: { ...required.update, downloaded: true } });
        await page.evaluate(() => window.__download.resolve(null));
        await page.waitForSelector(DIALOG + ' [data-update=ready]');
        expectEq(await page.textContent(DIALOG + ' [data-update=ready]'), 'Обновление скачано, можно ставить.', 'ready');
        expectEq(await actions(page), [['install', false]], 'install enabled');
        expectEq((await page.calls('launcher_update_download')).length, 1, 'one download by itself');
        await shot(page, 'update-required-ready-ru');

        await page.click(DIALOG + ' [data-update-action=install]');
        await page.waitForSelector(DIALOG + ' [data-update=installing]');
        expectEq(await page.textContent(DIALOG + ' [data-update=installing]'), 'Устанавливаю, сейчас перезапущусь…', 'installing');
        expectEq(await actions(page), [['install', true]], 'install disabled while installing');
        expectEq((await page.calls('launcher_update_install')).length, 1, 'one install');
        expectEq((await logLines(page)).at(-1), 'Обновление лаунчера: игрок нажал «Установить» (1.2.0)', 'log line');
        expectEq(page.errors, [], 'page errors');
        await page.context().close();
      }
    ],
    [
      'update dialog: a download that has gone quiet offers to play without the update',
      async () => {
        const required = updateState({ downloading: true }, { required: true });
        const page = await openPage(browser, server, '/', { launcher_update_state: required, whats_new_pending: null });
        await page.waitForSelector(DIALOG + ' [data-update=downloading]');
        expectEq(await actions(page), [['install', true]], 'no way out while bytes arrive');
        // The launcher marks the download stalled after its quiet time.
        await emitState(page, { ...required, stalled: true });
        await page.waitForSelector(DIALOG + ' [data-update-action=playAnyway]');
        expectEq(await actions(page), [['playAnyway', false], ['install', true]], 'play without it, install still waits');
        expectEq((await page.calls('launcher_update_download')).length, 0, 'a running download is not asked again');
        await shot(page, 'update-required-stalled-ru');
        // Bytes again: the offer goes.
        await emitState(page, required);
        await page.waitForSelector(DIALOG + ' [data-update-action=playAnyway]', { state: 'detached' });
        await emitState(page, { ...required, stalled: true });
        await page.click(DIALOG + ' [data-update-action=playAnyway]');
        await page.waitForSelector(DIALOG, { state: 'detached' });
        expectEq((await logLines(page)).at(-1), 'Обновление лаунчера: обязательное не скачалось, игрок играет без него', 'log line');
        // The page stays usable, and the dialog stays away for the page's life.
        await emitState(page, { ...required, downloading: false, error: 'Не получилось скачать обновление — проверь интернет' });
        await quiet(page);
        await frames(page, 2);
        expectEq(await page.locator(DIALOG).count(), 0, 'not back');
        await page.click('nav.sidebar .settings');
        await page.waitForSelector('#settings-dialog');
        await page.context().close();
      }
    ],
    [
      'update dialog: a failed required download offers retry and play-without, in both languages',
      async () => {
        for (const [locale, failed, detail, playAnyway, retry] of [
          ['ru-RU', 'Не получилось обновиться.', 'Не получилось скачать обновление — проверь интернет', 'Играть без обновления', 'Повторить'],
          ['en-US', en['lupdate.failed'], en['err.launcherUpdateNetwork'], en['lupdate.playAnyway'], en['lupdate.retry']]
        ]) {
          const page = await openPage(
            browser,
            server,
            '/',
            {
              launcher_update_state: updateState({}, { required: true }),
              launcher_update_download: { error: 'Не получилось скачать обновление — проверь интернет' },
              whats_new_pending: null
            },
            { locale }
          );
          await page.waitForSelector(DIALOG + ' [data-update=failed]');
          expectEq(await texts(page, DIALOG + ' [data-update=failed] > *'), [failed, detail], locale + ' failure');
          expectEq(await texts(page, DIALOG + ' [data-update-action]'), [playAnyway, retry], locale + ' buttons');
          expectEq((await page.calls('launcher_update_download')).length, 1, 'no download by itself after a failure');
          await shot(page, 'update-required-failed-' + locale.slice(0, 2));
          await page.click(DIALOG + ' [data-update-action=retry]');
          await until(page, () => window.__stub.calls.filter((c) => c.cmd === 'launcher_update_download').length > 1);
          await quiet(page);
          expectEq((await page.calls('launcher_update_download')).length, 2, 'retry downloads again');
          await page.click(DIALOG + ' [data-update-action=playAnyway]');
          await page.waitForSelector(DIALOG, { state: 'detached' });
          await page.context().close();
        }
      }
    ],
    [
      'update dialog: an optional update is put off, and the updates tab still offers it',
      async () => {
        const optional = updateState();
        const page = await openPage(browser, server, '/', { launcher_update_state: optional, whats_new_pending: null, launcher_update_check: updateState({}, null) });
        await page.waitForSelector(DIALOG);
        expectEq(await page.getAttribute(DIALOG, 'aria-label'), 'Вышла новая версия лаунчера', 'title');
        expectEq(
          (await page.textContent(DIALOG + ' .pixel .text')).trim(),
          'Я нашёл версию 1.1.0, а у тебя 1.0.3. Поставить сейчас? Я сам скачаю, установлю и перезапущусь.',
          'optional text'
        );
        expectEq(await actions(page), [['later', false], ['install', false]], 'later and install');
        expectEq((await page.calls('launcher_update_download')).length, 0, 'an optional update waits for the player');
        await shot(page, 'update-optional-ru');
        await page.click(DIALOG + ' [data-update-action=later]');
        await page.waitForSelector(DIALOG, { state: 'detached' });
        expectEq((await logLines(page)).at(-1), 'Обновление лаунчера: игрок нажал «Позже»', 'log line');

        await page.click('nav.sidebar .settings');
        await page.click('#settings-dialog [data-tab=updates]');
        await page.waitForSelector('[data-update=card]');
        expectEq(await page.textContent('[data-update=current]'), '1.0.3', 'current chip');
        expectEq(await page.getAttribute('[data-update-status]', 'data-update-status'), 'available', 'status');
        expectEq((await page.textContent('[data-update-status]')).trim(), 'Есть новая версия 1.1.0', 'status text');
        const when = new Intl.DateTimeFormat('ru-RU', { dateStyle: 'medium', timeStyle: 'short' }).format(new Date(1767225600 * 1000));
        expectEq(await page.textContent('[data-update=lastCheck]'), 'Последняя проверка: ' + when, 'last check');
        expectEq(await texts(page, '[data-update=card] li'), ['Папку игры можно перенести', 'Журнал сжимается'], 'changes');
        expectEq(await page.isDisabled('[data-update=card] [data-update-action=install]'), false, 'install enabled');
        expectEq(await page.textContent('[data-update=hint]'), 'После установки лаунчер закроется и сразу откроется уже новым.', 'restart hint');
        await shot(page, 'settings-updates-available-ru');
        // A game starts: the button dies and the hint asks to close it.
        await emitState(page, { ...optional, gamesRunning: 1 });
        await page.waitForSelector('[data-update=card] [data-update-action=install][disabled]');
        expectEq(await page.textContent('[data-update=hint]'), 'Пока запущена игра, обновлять лаунчер нельзя — закрой её, и кнопка оживёт.', 'game hint');
        await page.click('[data-update=card] [data-update-action=install]', { force: true });
        expectEq((await page.calls('launcher_update_install')).length, 0, 'no install while a game runs');
        // Checking now: the answer has no update any more.
        await emitState(page, optional);
        await page.click('[data-update-action=check]');
        await page.waitForSelector('[data-update-status=fresh]');
        expectEq((await page.textContent('[data-update-status]')).trim(), 'У тебя свежая версия, обновлять нечего.', 'fresh');
        expectEq(await page.locator('[data-update=card]').count(), 0, 'no card');
        expectEq((await logLines(page)).at(-1), 'Обновление лаунчера: игрок нажал «Проверить»', 'check log line');
        await page.context().close();
      }
    ],
    [
      'updates tab: checking, a failed check, an install refused, in English',
      async () => {
        const page = await openPage(
          browser,
          server,
          '/',
          {
            launcher_update_state: updateState({ error: 'Не получилось скачать обновление — проверь интернет', checkedAt: null }, null),
            whats_new_pending: null
          },
          { locale: 'en-US' }
        );
        await page.click('nav.sidebar .settings');
        await page.click('#settings-dialog [data-tab=updates]');
        await page.waitForSelector('[data-update-status=failed]');
        expectEq((await page.textContent('[data-update-status]')).trim(), en['lupdate.checkFailed'], 'failed line');
        expectEq(await page.textContent('[data-update=lastCheck]'), en['lupdate.neverChecked'], 'never checked');
        await page.evaluate(() => (window.__check = window.__stub.defer('launcher_update_check')));
        await page.click('[data-update-action=check]');
        await emitState(page, updateState({ checking: true, checkedAt: null }, null));
        await page.waitForSelector('[data-update-status=checking]');
        expectEq(await page.isDisabled('[data-update-action=check]'), true, 'check disabled while checking');
        expectEq((await page.textContent('[data-update-action=check]')).trim(), en['lupdate.checking'], 'checking button');
        const found = updateState({}, { version: '1.1.0' });
        await page.evaluate((s) => window.__check.resolve(s), found);
        // The player put nothing off: the optional dialog comes up over the settings.
        await page.waitForSelector(DIALOG);
        expectEq(await page.getAttribute(DIALOG, 'aria-label'), en['lupdate.optionalTitle'], 'english title');
        await shot(page, 'update-optional-en');
        await page.evaluate(() =>
          window.__stub.on('launcher_update_install', { error: 'Сначала закрой игру — пока она запущена, лаунчер обновлять нельзя' })
        );
        await page.click(DIALOG + ' [data-update-action=install]');
        await page.waitForSelector(DIALOG + ' [data-update=failed]');
        expectEq(await texts(page, DIALOG + ' [data-update=failed] > *'), [en['lupdate.failed'], en['err.launcherGameRunning']], 'refusal');
        expectEq(await actions(page), [['later', false], ['retry', false]], 'later and retry');
        await page.click(DIALOG + ' [data-update-action=later]');
        await page.waitForSelector(DIALOG, { state: 'detached' });
        // The tab shows the same refusal; a text the table does not know stays as it is.
        await page.waitForSelector('[data-update=actionError]');
        expectEq(await page.textContent('[data-update=actionError]'), en['err.launcherGameRunning'], 'tab error');
        const system = 'Этот лаунчер поставлен системой, и его папка закрыта для записи — обнови его через менеджер пакетов системы';
        await page.evaluate((t) => window.__stub.on('launcher_update_install', { error: t }), system);
        await page.click('[data-update=card] [data-update-action=install]');
        await page.waitForFunction((t) => document.querySelector('[data-update=actionError]')?.textContent === t, system);
        await shot(page, 'settings-updates-en');
        await page.context().close();
      }
    ],
    [
      "what's new: the sections, dismissed once with its build, by the button or by Escape",
      async () => {
        for (const [locale, how] of [
          ['ru-RU', 'button'],
          ['en-US', 'escape']
        ]) {
          const page = await openPage(browser, server, '/', { launcher_update_state: updateState({}, null), whats_new_pending: NOTES, whats_new_dismiss: null }, { locale });
          await page.waitForSelector(WHATS_NEW);
          const ru = locale === 'ru-RU';
          expectEq(await page.getAttribute(WHATS_NEW, 'aria-label'), ru ? 'Что нового в лаунчере' : en['whatsNew.title'], 'title');
          expectEq((await page.textContent(WHATS_NEW + ' .pixel .text')).trim(), ru ? 'Мяу! Пока тебя не было, лаунчер обновился. Вот что изменилось 🐾' : en['whatsNew.intro'], 'intro');
          expectEq(await texts(page, WHATS_NEW + ' h3'), ['Хранилище', 'Журнал', ru ? 'Разное' : en['whatsNew.other']], 'section titles');
          expectEq(await texts(page, WHATS_NEW + ' section:first-child li'), ['Папку игры можно перенести на другой диск прямо из настроек'], 'items');
          expectEq((await page.textContent(WHATS_NEW + ' [data-whats-new=ok]')).trim(), ru ? 'Здорово, спасибо!' : en['whatsNew.ok'], 'action');
          expectEq(await page.locator(WHATS_NEW + ' .close').count(), 1, 'a close button');
          await shot(page, 'whats-new-' + locale.slice(0, 2));
          if (how === 'button') await page.click(WHATS_NEW + ' [data-whats-new=ok]');
          else await page.keyboard.press('Escape');
          await page.waitForSelector(WHATS_NEW, { state: 'detached' });
          await answered(page, 'whats_new_dismiss');
          await quiet(page);
          expectEq(await page.calls('whats_new_dismiss'), [{ cmd: 'whats_new_dismiss', args: { build: NOTES.build } }], 'one dismiss');
          await page.context().close();
        }
        // Nothing new, or a failure: no dialog and nothing dismissed.
        for (const answer of [{ build: 'b', sections: [] }, null, { error: 'Command whats_new_pending not found' }]) {
          const page = await openPage(browser, server, '/', { launcher_update_state: updateState({}, null), whats_new_pending: answer, whats_new_dismiss: null });
          // The page has had its answer and shown what it makes of it.
          await answered(page, 'whats_new_pending');
          await quiet(page);
          await still(page);
          expectEq(await page.locator(WHATS_NEW).count(), 0, 'no dialog for ' + JSON.stringify(answer));
          expectEq((await page.calls('whats_new_dismiss')).length, 0, 'no dismiss');
          await page.context().close();
        }
      }
    ],
    [
      "both dialogs: the update dialog lies above what's new, which waits for it",
      async () => {
        const page = await openPage(browser, server, '/', { launcher_update_state: updateState({}, null), whats_new_pending: NOTES, whats_new_dismiss: null });
        await page.waitForSelector(WHATS_NEW);
        await emitState(page, updateState());
        await page.waitForSelector(DIALOG);
        const top = await page.evaluate(() => {
          const r = document.querySelector('#launcher-update-dialog').getBoundingClientRect();
          return document.elementFromPoint(r.x + r.width / 2, r.y + 30)?.closest('[role=dialog]')?.id;
        });
        expectEq(top, 'launcher-update-dialog', 'update dialog on top');
        await page.focus(WHATS_NEW);
        await page.keyboard.press('Escape');
        await still(page);
        await quiet(page);
        expectEq(await page.locator(WHATS_NEW).count(), 1, "what's new stays under the update dialog");
        expectEq((await page.calls('whats_new_dismiss')).length, 0, 'nothing dismissed');
        await shot(page, 'update-over-whats-new-ru');
        await page.click(DIALOG + ' [data-update-action=later]');
        await page.waitForSelector(DIALOG, { state: 'detached' });
        await page.click(WHATS_NEW + ' [data-whats-new=ok]');
        await page.waitForSelector(WHATS_NEW, { state: 'detached' });
        expectEq((await page.calls('whats_new_dismiss')).length, 1, 'dismissed after');
        await page.context().close();
      }
    ]
  ];
}
