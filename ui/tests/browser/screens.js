// Browser tests of the home screen, its launch questions, the version picker, the import dialog
// and the crash doctor over the stub bridge, served with the shell's lookup rules and policy.
import { readFileSync } from 'node:fs';
import { diagnosis } from '../diagnosis.js';
import { expectEq, expectTrue, frames, holdClock, openPage, quiet, run, startSuite, still } from './harness.js';
import { HOME, STEVE, openHome, row } from './home-fixture.js';

const en = JSON.parse(readFileSync(new URL('../../src/lib/i18n/dict/en.json', import.meta.url), 'utf8'));
const ru = JSON.parse(readFileSync(new URL('../../src/lib/i18n/dict/ru.json', import.meta.url), 'utf8'));
const fill = (textOf, params) => textOf.replace(/\{(\w+)\}/g, (_, k) => String(params[k]));
const LANGS = [
  ['ru-RU', ru, 'ru'],
  ['en-US', en, 'en']
];
const { server, browser, shot } = await startSuite();

const text = (page, sel) => page.locator(sel).first().textContent().then((s) => s.trim());
const count = (page, sel) => page.locator(sel).count();
const commands = async (page) => (await page.calls()).map((c) => c.cmd).filter((c) => c !== 'launcher_log_ui');

const home = (path, answers, options) => openHome(browser, server, path, answers, options);
// Home's Play with no hero opens the picker: its modpacks, and Install on the hit's card.
async function openPackDialog(page, hit) {
  await page.click('[data-play]');
  await page.click('#version-picker [data-kind=modpack]');
  await page.waitForSelector('#version-picker [data-hit]');
  await page.click(`[data-hit=${hit}] .ui-btn--accent`);
  await page.waitForSelector('#modpack-dialog [data-summary]');
}

// The stored settings follow every save, as the back end does.
async function keepSettings(page, start) {
  await page.evaluate((s) => {
    let stored = s;
    window.__stub.on('home_load', () => structuredClone(stored)).on('home_save', (a) => ((stored = a.state), null));
  }, start);
}

const tests = [
  [
    'home: a fresh start offers a version, and the picker groups and tabs it',
    async () => {
      const page = await home();
      expectEq(await text(page, '[data-hero-title]'), 'Начнём с версии Minecraft', 'empty hero');
      expectEq(await text(page, '[data-play]'), 'Выбрать версию', 'play label');
      expectEq(await text(page, '[data-other]'), 'Или поставь модпак', 'small button');
      expectEq(await count(page, '[data-mascot]'), 0, 'fresh: no mascot line');
      await shot(page, 'home-fresh-ru');
      await page.click('[data-play]');
      await page.waitForSelector('#version-picker [data-version]');
      expectEq(
        await page.locator('#version-picker [role=tab]').allTextContents().then((l) => l.map((s) => s.trim())),
        ['Без модов', 'Модпаки', 'Fabric', 'Forge', 'NeoForge'],
        'tabs in order, no Quilt'
      );
      const groups = () =>
        page.evaluate(() => [...document.querySelectorAll('#version-picker [data-group]')].map((g) => [g.dataset.group, [...g.querySelectorAll('[data-version]')].map((b) => b.dataset.version)]));
      expectEq(await groups(), [['1.21', ['1.21.4', '1.21']], ['1.20', ['1.20.6', '1.20.1']], ['1.19', ['1.19.4']]], 'release groups');
      expectEq(await page.evaluate(() => document.activeElement?.type), 'search', 'search focused');
      await page.check('[data-snapshots]');
      expectEq(
        (await groups()).map((g) => g[0]),
        ['1.21', 'Другие', '1.21', '1.20', '1.19', 'Другие'],
        'snapshots split the groups'
      );
      await page.uncheck('[data-snapshots]');
      await page.fill('#version-picker input[type=search]', '1.20');
      expectEq((await groups()).flatMap((g) => g[1]), ['1.20.6', '1.20.1'], 'search');
      await page.fill('#version-picker input[type=search]', '');
      await page.click('#version-picker [data-kind=Fabric]');
      expectEq((await groups()).flatMap((g) => g[1]), ['1.21.4-fabric', '1.20.1-fabric'], 'fabric tab');
      expectTrue((await text(page, '#version-picker .hint')).startsWith('Fabric — версия Minecraft с загрузчиком модов.'), 'loader hint');
      await page.click('#version-picker [data-kind=vanilla]');
      await page.click('[data-version="1.20.1"]');
      expectEq(await page.getAttribute('[data-version="1.20.1"]', 'aria-selected'), 'true', 'picked');
      expectEq(await text(page, '[data-choose]'), 'Установить', 'not installed: install');
      await shot(page, 'picker-ru');
      expectEq(page.errors, [], 'page errors');
      await page.context().close();
    }
  ],
  [
    'home: choosing a version installs it with its progress, then launches it',
    async () => {
      const page = await home();
      await keepSettings(page, STEVE);
      await page.evaluate(() => {
        window.__rows = [];
        window.__stub
          .on('instances_list', () => ({ rows: window.__rows, categories: [] }))
          .on('launcher_installed_version_ids', () => window.__rows.map((r) => r.rowId))
          .on('instances_launch_row', { status: 'started' });
        window.__install = window.__stub.defer('minecraft_install_vanilla');
      });
      await page.click('[data-play]');
      await page.waitForSelector('[data-version="1.20.1"]');
      await page.dblclick('[data-version="1.20.1"]');
      await page.waitForSelector('#version-picker', { state: 'detached' });
      await page.waitForSelector('[data-play=cancel]');
      const saved = (await page.calls('home_save')).at(-1).args.state;
      expectEq([saved.selectedVersionId, saved.selectedNick], ['1.20.1', 'Steve'], 'the choice is saved whole');
      expectEq(await text(page, '[data-hero-title]'), 'Ванилла · 1.20.1', 'pending hero');
      // The back end reports the download; the strip and the Play button show it.
      for (const [done, bytes] of [
        [10, 1048576],
        [40, 9 * 1048576]
      ]) {
        await page.evaluate(
          ([d, b]) =>
            window.__stub.emit('console-progress', { phase: 'install', key: 'progress.assets', params: { done: d, total: 100 }, done: d, total: 100, variant: 'determinate', bytes: b }),
          [done, bytes]
        );
        await page.waitForFunction((d) => document.querySelector('[role=status] .percent')?.textContent === d + '%', done);
        await still(page);
      }
      expectEq(await text(page, '[role=status] .percent'), '40%', 'strip percent');
      expectEq(await text(page, '[role=status] [data-got]'), '8,0 МБ', 'bytes of this job');
      expectTrue((await text(page, '[data-job]')).startsWith('40%'), 'the Play button area shows the job');
      expectEq(await text(page, '[data-play]'), 'Отмена', 'play turns into cancel');
      await shot(page, 'home-install-ru');
      await page.evaluate(() => {
        window.__rows = [{ rowId: '1.20.1', kind: 'primary', sourceVersionId: '1.20.1', label: '1.20.1', isFavorite: false, lastPlayed: 0, totalSeconds: 0 }];
        // As the back end does: the install's last report is its success line.
        window.__stub.emit('console-progress', { phase: 'install', key: 'progress.installDone', params: { version: '1.20.1' }, done: 1, total: 1, variant: 'success', bytes: 0 });
        window.__install.resolve(null);
      });
      await page.waitForFunction(() => document.querySelector('[role=status] .message')?.textContent === '«Minecraft 1.20.1» запущена.');
      expectEq(
        (await commands(page)).filter((c) => /install_vanilla|launch_row/.test(c)),
        ['minecraft_install_vanilla', 'instances_launch_row'],
        'install, then launch'
      );
      expectEq((await page.calls('instances_launch_row'))[0].args, { rowId: '1.20.1', nick: 'Steve' }, 'launch args');
      expectEq(await text(page, '[data-hero-title]'), 'Minecraft 1.20.1', 'installed row is the hero');
      await page.context().close();
    }
  ],
  [
    'home: without a player an install ends with "press Play", and Play leads to sign in',
    async () => {
      const page = await home('/', { home_load: { nicks: [], selectedNick: null, selectedAccount: null, selectedVersionId: '1.19.4' }, minecraft_install_vanilla: null });
      expectEq(await text(page, '[data-mascot]'), 'Привет! Чтобы играть, войди через Microsoft — аккаунт справа.', 'mascot');
      expectEq(await text(page, '[data-play]'), 'Войти', 'sign in');
      await page.click('[data-other]');
      await page.dblclick('[data-version="1.20.1"]');
      await page.waitForFunction(() => document.querySelector('[role=status] .message')?.textContent === 'Установлено. Жми «Играть».');
      expectEq((await commands(page)).includes('instances_launch_row'), false, 'no launch without a player');
      await page.click('[data-play]');
      await page.waitForURL(server.url + '/accounts');
      await page.context().close();
    }
  ],
  [
    'home: the row parameter wins, and choosing in the picker drops it',
    async () => {
      const rows = [row('1.21', { lastPlayed: 2000 }), row('c1', { kind: 'copy', label: 'Моя сборка', lastPlayed: 1000, totalSeconds: 61 })];
      const page = await home('/?row=c1', { instances_list: { rows, categories: [] }, launcher_installed_version_ids: ['1.21'] });
      expectEq(await text(page, '[data-hero-title]'), 'Моя сборка', 'row parameter hero');
      expectTrue((await text(page, '.hero .played')).endsWith(' · всего 1 мин'), 'total time over 60 s');
      expectEq(await count(page, '[data-recent] [data-row]'), 1, 'recent without the hero');
      await page.click('[data-other]');
      await page.dblclick('[data-version="1.21"]');
      await page.waitForURL(server.url + '/');
      await page.waitForFunction(() => document.querySelector('[data-hero-title]')?.textContent === 'Minecraft 1.21');
      expectEq((await commands(page)).includes('minecraft_install_vanilla'), false, 'installed: only chosen');
      await page.context().close();
    }
  ],
  [
    'launch questions: low memory, launch anyway, and a second Play while busy is dropped',
    async () => {
      const page = await home('/', { instances_list: { rows: [row('1.21', { lastPlayed: 100 })], categories: [] }, launcher_memory_confirm: null });
      await page.evaluate(() => {
        const outcomes = [{ status: 'lowMemory', freeMb: 1024, needMb: 4096, running: 0 }];
        window.__stub.on('instances_launch_row', () => outcomes.shift() ?? { status: 'started' });
      });
      await page.click('[data-play=play]');
      await page.waitForSelector('[data-ask=memory]');
      const question = await text(page, '[data-ask=memory]');
      expectTrue(question.includes('свободно 1 ГБ, а игре нужно около 4 ГБ'), 'question: ' + question);
      expectEq(await count(page, '[data-ask=memory].ask--linked'), 1, 'linked under the hero');
      await shot(page, 'home-question-ru');
      await page.evaluate(() => (window.__launch = window.__stub.defer('instances_launch_row')));
      await page.click('[data-ask=memory] [data-answer=yes]');
      await page.waitForSelector('[data-play=cancel]');
      // A second Play (the hero's double click) while the launch is prepared sends nothing.
      await page.dblclick('.hero-text');
      await page.evaluate(() => window.__launch.resolve({ status: 'started' }));
      await page.waitForFunction(() => document.querySelector('[role=status] .message')?.textContent === '«Minecraft 1.21» запущена.');
      expectEq(await commands(page).then((l) => l.filter((c) => /launch_row|memory/.test(c))), ['instances_launch_row', 'launcher_memory_confirm', 'instances_launch_row'], 'calls');
      await page.context().close();
    }
  ],
  [
    'launch questions: an official update waits with Play disabled, in English too',
    async () => {
      const page = await home('/', { instances_list: { rows: [row('1.21', { lastPlayed: 100 })], categories: [] }, instances_launch_row: { status: 'needsOfficialUpdate', base_version_id: '1.21', remote_sha1: 'ff' } }, { locale: 'en-US' });
      await page.click('[data-play=play]');
      await page.waitForSelector('[data-ask=update]');
      expectEq(await text(page, '[data-ask=update] p'), en['update.text'].replace('{version}', '1.21'), 'english question');
      expectEq(await page.isDisabled('[data-play]'), true, 'play waits for the answer');
      await page.context().close();
    }
  ],
  [
    'crash doctor: an event during the mount wins over the stored diagnosis',
    async () => {
      const page = await openPage(browser, server, '/instances', HOME);
      // The stored diagnosis is late; the event arrives first.
      await page.evaluate(() => (window.__last = window.__stub.defer('doctor_last_crash')));
      await page.click('nav.sidebar .links a[href="/"]');
      await page.waitForSelector('[data-home]');
      await page.evaluate((d) => window.__stub.emit('game-crashed', d), diagnosis('outOfMemory'));
      await page.evaluate((d) => window.__last.resolve(d), diagnosis('unknown'));
      await quiet(page);
      expectEq(await page.getAttribute('[data-doctor]', 'data-doctor'), 'outOfMemory', 'kind kept');
      expectEq(await text(page, '[data-doctor] .title'), 'Игре не хватило памяти', 'title');
      await page.click('[data-doctor-action=memory]');
      await page.waitForSelector('#settings-dialog [data-tab=game][aria-selected=true], #settings-dialog [data-tab=game].active');
      expectEq(await count(page, '[data-doctor]'), 0, 'doctor closed');
      expectTrue((await commands(page)).includes('doctor_dismiss'), 'dismissed');
      await page.context().close();
    }
  ],
  [
    'crash doctor: a fix, then play again; without a player no play again',
    async () => {
      const d = diagnosis('missingDependency', { modFile: 'create.jar', modName: 'Create', dependencyId: 'flywheel', dependencyName: 'Flywheel', dependencyProjectId: '5lpoZ1ym' });
      const page = await home('/', {
        doctor_last_crash: d,
        instances_list: { rows: [row('1.21', { lastPlayed: 100 })], categories: [] },
        content_install: null,
        instances_launch_row: { status: 'started' }
      });
      await page.waitForSelector('[data-doctor]');
      expectEq(await text(page, '[data-doctor] .title'), 'Не хватает одного мода', 'title');
      expectEq(
        await page.locator('[data-doctor] [data-doctor-action]').allTextContents().then((l) => l.map((s) => s.trim())),
        ['Поставить «Flywheel»', 'Убрать этот мод', 'Открыть лог'],
        'buttons'
      );
      await shot(page, 'doctor-ru');
      await page.click('[data-doctor-action=installDep]');
      await page.waitForSelector('[data-doctor-action=playAgain]');
      expectEq(await text(page, '[data-doctor-text]'), 'Поставил «Flywheel». Попробуем запустить ещё раз?', 'done text');
      expectEq((await page.calls('content_install'))[0].args, { rowId: '1.21', projectId: '5lpoZ1ym', projectType: 'mod', versionId: null }, 'install args');
      await page.click('[data-doctor-action=playAgain]');
      await page.waitForFunction(() => document.querySelector('[role=status] .message')?.textContent === '«Minecraft 1.21» запущена.');
      await page.context().close();

      const nobody = await home('/', { home_load: { nicks: [], selectedNick: null, selectedAccount: null }, doctor_last_crash: diagnosis('launchArgs'), launch_tweaks_disable: null });
      await nobody.waitForSelector('[data-doctor]');
      await nobody.click('[data-doctor-action=withoutArgs]');
      await nobody.waitForFunction(() => document.querySelector('[data-doctor] .title')?.textContent === 'Готово!');
      expectEq(await count(nobody, '[data-doctor-action=playAgain]'), 0, 'no play again without a player');
      expectEq(await count(nobody, '[data-doctor-action=openLog]'), 1, 'log button stays');
      await nobody.context().close();
    }
  ],
  [
    'crash doctor: it names the instance that crashed, not the one the hero shows, in Russian and English',
    async () => {
      const rows = [
        row('1.12.2', { lastPlayed: 300 }),
        row('1.20.1-fabric', { lastPlayed: 200 }),
        row('c0123456789abcdef', { kind: 'copy', label: 'Хардкор с друзьями', sourceVersionId: '1.20.1', lastPlayed: 100 })
      ];
      for (const [locale, name, gone] of [
        ['ru-RU', 'Сборка «Fabric 1.20.1»', 'Сборка «Старая сборка»'],
        ['en-US', en['doctor.instance'].replace('{name}', 'Fabric 1.20.1'), en['doctor.instance'].replace('{name}', 'Старая сборка')]
      ]) {
        const page = await home('/', { doctor_last_crash: diagnosis('outOfMemory', { rowId: '1.20.1-fabric' }), instances_list: { rows, categories: [] } }, { locale });
        await page.waitForSelector('[data-doctor] [data-doctor-instance]');
        expectEq(await page.getAttribute('[data-home] [data-hero]', 'data-hero'), '1.12.2', locale + ': the hero shows the last played');
        expectEq(await text(page, '[data-doctor-instance]'), name, locale + ': the crashed one is named');
        await shot(page, 'doctor-instance-' + locale.slice(0, 2));
        // A copy the library no longer lists is named by the diagnosis; a listed copy by its row.
        await page.evaluate((d) => window.__stub.emit('game-crashed', d), diagnosis('unknown', { rowId: 'c00000000000000ff', rowLabel: 'Старая сборка' }));
        await page.waitForFunction((t) => document.querySelector('[data-doctor-instance]')?.textContent === t, gone);
        await page.evaluate((d) => window.__stub.emit('game-crashed', d), diagnosis('unknown', { rowId: 'c0123456789abcdef', rowLabel: 'Прежнее имя' }));
        await page.waitForFunction(() => document.querySelector('[data-doctor-instance]')?.textContent.includes('Хардкор с друзьями'));
        await page.context().close();
      }
    }
  ],
  [
    'crash doctor in English, and a failed action keeps the dialog',
    async () => {
      const page = await home('/', { doctor_last_crash: diagnosis('outOfMemory'), launcher_open_log_folder: { error: 'Папка не найдена' } }, { locale: 'en-US' });
      await page.waitForSelector('[data-doctor]');
      expectEq(await text(page, '[data-doctor] .title'), en['doctor.outOfMemory.title'], 'english title');
      expectEq(await text(page, '[data-doctor-text]'), en['doctor.outOfMemory.text'], 'english text');
      await shot(page, 'doctor-en');
      await page.click('[data-doctor-action=openLog]');
      await page.waitForSelector('[data-doctor] .fail');
      expectEq(await text(page, '[data-doctor] .fail'), en['err.importFolderGone'], 'translated failure');
      await page.context().close();
    }
  ],
  [
    'import: the offer opens the dialog, ticks, runs with progress and reports',
    async () => {
      const found = (id, over = {}) => ({ id, launcher: 'prism', name: 'Pack ' + id, path: '/p/' + id, gameVersion: '1.20.1', loader: 'fabric', loaderVersion: '0.15', versionGuessed: false, mods: 12, worlds: 2, imported: false, ...over });
      const page = await home('/', {
        import_offer: 3,
        import_scan: { instances: [found('a'), found('b', { launcher: 'official', loader: '', mods: 0 }), found('x', { gameVersion: '', versionGuessed: false })] },
        import_cancel: null
      });
      await page.waitForSelector('[data-import-offer]');
      expectTrue((await text(page, '[data-import-offer]')).includes('нашёл 3'), 'offer count');
      await page.click('[data-import-offer] .ui-btn--accent');
      await page.waitForSelector('#import-dialog [data-found]');
      await page.waitForSelector('[data-import-offer]', { state: 'detached' });
      expectEq(await page.evaluate(() => [...document.querySelectorAll('#import-dialog [data-launcher]')].map((s) => s.dataset.launcher)), ['official', 'prism'], 'groups in order');
      expectEq(await page.isDisabled('[data-found=x]'), true, 'unknown version cannot be ticked');
      expectEq(await text(page, '[data-import-run]'), 'Перенести (2)', 'two ticked');
      expectEq(await text(page, '[data-found=a] .meta'), 'Fabric · 1.20.1 · модов: 12 · миров: 2', 'meta line');
      await shot(page, 'import-ru');
      await page.evaluate(() => (window.__run = window.__stub.defer('import_run')));
      await page.click('[data-import-run]');
      await page.evaluate(() => window.__stub.emit('import-progress', { id: 'a', index: 1, total: 2, stage: 'copy', done: 30, size: 120 }));
      await page.waitForSelector('[data-import-progress]');
      expectTrue((await text(page, '[data-import-progress] .line')).startsWith('Копирую файлы «Pack a» · 2 из 2'), 'progress text');
      expectEq(await text(page, '[data-import-progress] .pct'), '25%', 'percent');
      await page.evaluate(() =>
        window.__run.resolve({
          outcomes: [
            { id: 'b', name: 'Pack b', rowId: 'c1', error: null },
            { id: 'a', name: 'Pack a', rowId: null, error: 'Папка сборки пропала' }
          ],
          cancelled: false
        })
      );
      await page.waitForFunction(() => document.querySelector('[data-import-bubble]')?.textContent.includes('Перенёс сборок: 1'));
      expectEq(await text(page, '#import-dialog .ui-error'), '«Pack a»: Папка сборки пропала', 'per-instance error');
      expectEq((await page.calls('import_run'))[0].args, { ids: ['a', 'b'] }, 'found order');
      expectEq(await text(page, '[data-found=b] [data-kit=tag]'), 'уже перенесена', 'marked imported');
      await page.context().close();
    }
  ],
  [
    'picker: the modpack tab searches once and reopens on the same results',
    async () => {
      const hit = (i) => ({ projectId: 'p' + i, slug: 's' + i, title: 'Pack ' + i, description: 'A modpack number ' + i, author: 'maker', iconUrl: null, downloads: 12000 * i, follows: 40 * i, categories: ['adventure'], updated: '2026-12-01T00:00:00Z', gallery: null, color: null });
      const page = await home('/', {
        content_search: { hits: [hit(1), hit(2), hit(3)], total: 3, page: 1, pages: 1 },
        modpack_versions: [{ id: 'mv1', name: 'v1', versionNumber: '1.0.0', versionType: 'release', gameVersions: ['1.20.1'], loaders: ['fabric'], published: '2026-11-01T00:00:00Z' }],
        modpack_install: { rowId: 'c9', label: 'Pack 2' }
      });
      await page.click('[data-play]');
      await page.click('#version-picker [data-kind=modpack]');
      await page.waitForSelector('#version-picker [data-hit]');
      const searches = async () => (await page.calls('content_search')).length;
      expectEq(await searches(), 1, 'one search');
      expectEq((await page.calls('content_search'))[0].args.request.sort, 'downloads', 'starts popular');
      await shot(page, 'picker-modpacks-ru');
      await page.keyboard.press('Escape');
      await page.waitForSelector('#version-picker', { state: 'detached' });
      await page.click('[data-play]');
      await page.waitForSelector('#version-picker [data-hit]');
      expectEq(await page.getAttribute('#version-picker [data-kind=modpack]', 'aria-selected'), 'true', 'same tab');
      await quiet(page);
      expectEq(await searches(), 1, 'no new search on reopening');
      await page.click('[data-hit=p2] .ui-btn--accent');
      await page.waitForSelector('#modpack-dialog');
      await page.waitForSelector('#modpack-dialog .summary');
      expectEq(await text(page, '#modpack-dialog .summary'), 'Скачаю Minecraft 1.20.1 с Fabric и все моды сборки.', 'summary');
      await page.click('#modpack-dialog .ui-btn--accent');
      await page.waitForSelector('#modpack-dialog', { state: 'detached' });
      expectEq((await page.calls('modpack_install'))[0].args, { projectId: 'p2', title: 'Pack 2', versionId: 'mv1' }, 'install args');
      expectEq(await count(page, '#version-picker'), 0, 'picker closed after the install');
      await page.context().close();
    }
  ],
  [
    'picker: a modpack page shows its cleaned description, gallery and versions',
    async () => {
      const hit = { projectId: 'pp', slug: 'fabulous', title: 'Fabulous Pack', description: 'Short', author: 'maker', iconUrl: null, downloads: 5, follows: 1, categories: [], updated: null, gallery: null, color: null };
      const body =
        '<h2>Hello</h2><p>Safe text <a href="https://example.org/page">site</a> <a href="mailto:x@y.z">mail</a> <a href="javascript:window.__xss=3">js</a></p>' +
        '<img src="x" onerror="window.__xss=1"><script>window.__xss=2</script><iframe src="https://example.org"></iframe>';
      const page = await home('/', {
        content_search: { hits: [hit], total: 1, page: 1, pages: 1 },
        content_project: {
          projectId: 'pp', slug: 'fabulous', projectType: 'modpack', title: 'Fabulous Pack', description: 'Short', bodyHtml: body, iconUrl: null,
          downloads: 5, follows: 1, categories: [], loaders: ['fabric'], gameVersions: ['1.20', '23w13a', '1.20.1'], clientSide: 'required', serverSide: 'optional',
          licenseId: 'MIT', licenseName: '', licenseUrl: null, published: '2026-01-02T00:00:00Z', updated: '2026-02-03T00:00:00Z',
          gallery: [{ url: 'data:image/gif;base64,R0lGODlhAQABAAAAACw=', title: 'one' }, { url: 'data:image/gif;base64,R0lGODlhAQABAAAAACw=', title: 'two' }, { url: 'data:image/gif;base64,R0lGODlhAQABAAAAACw=', title: 'three' }],
          links: [{ kind: 'source', url: 'https://example.org/src' }], members: [{ name: 'maker', role: 'Owner', avatarUrl: null }]
        },
        content_project_versions: [{ id: 'v1', name: 'Pack 1.0', versionNumber: '1.0', versionType: 'alpha', gameVersions: ['1.20.1'], loaders: ['fabric'], published: '2026-01-02T00:00:00Z', downloads: 3, fileName: 'p.mrpack', size: 2048 }]
      });
      await page.click('[data-play]');
      await page.click('#version-picker [data-kind=modpack]');
      await page.click('[data-hit=pp] .title');
      await page.waitForSelector('[data-body] h2');
      expectEq(await page.evaluate(() => window.__xss ?? null), null, 'no script ran');
      expectEq(await count(page, '[data-body] script, [data-body] iframe, [data-body] [onerror]'), 0, 'cleaned');
      expectEq(await page.locator('.side .pills').first().locator('.pill').allTextContents(), ['1.20.1', '1.20'], 'release pills, newest first');
      const before = page.url();
      // Each click's default is seen once the page has handled it.
      await page.evaluate(() => {
        window.__clicks = [];
        window.addEventListener('click', (e) => e.target.closest?.('[data-body] a') && window.__clicks.push(e.defaultPrevented));
      });
      await page.click('[data-body] a[href^=mailto]');
      await page.click('[data-body] a:text("js")');
      await page.waitForFunction(() => window.__clicks.length === 2);
      await frames(page, 2);
      expectEq(await page.evaluate(() => window.__clicks), [true, true], 'the clicks go nowhere');
      expectEq([page.url(), await page.evaluate(() => window.__xss ?? null)], [before, null], 'links never navigate');
      await page.click('[data-body] a[href^=https]');
      await page.waitForSelector('[role=dialog]:has-text("example.org")');
      expectEq((await page.calls('open_link')).length, 0, 'asks before leaving');
      await page.keyboard.press('Escape');
      await page.click('[data-project-tabs] [role=tab]:has-text("Галерея")');
      await page.click('.gallery .shot >> nth=2');
      await page.keyboard.press('ArrowRight');
      expectEq(await text(page, '.lightbox figcaption strong'), 'one', 'the gallery wraps around');
      await page.keyboard.press('Escape');
      await page.waitForSelector('.lightbox', { state: 'detached' });
      expectEq(await count(page, '#version-picker'), 1, 'escape closed only the lightbox');
      await page.click('[data-tab-versions]');
      await page.waitForSelector('.vrow .type.alpha');
      expectEq(await text(page, '.vrow .vmeta'), '3 · 2 января 2026 г. · 2 КБ', 'version meta');
      await page.click('.project .back');
      await page.waitForSelector('[data-hit=pp]');
      await page.context().close();
    }
  ],
  [
    'picker: the note over a text shown shortened reads in the interface\'s language',
    async () => {
      const hit = { projectId: 'big', slug: 'big', title: 'Big Pack', description: 'Short', author: 'maker', iconUrl: null, downloads: 5, follows: 1, categories: [], updated: null, gallery: null, color: null };
      const note = '<p class="text-shortened">Текст слишком большой, чтобы показать его с оформлением, — вот его начало.</p>';
      for (const [lang, locale, wanted] of [['ru', 'ru-RU', 'Текст слишком большой, чтобы показать его с оформлением, — вот его начало.'], ['en', 'en-US', en['catalog.textShortened']]]) {
        const page = await home('/', {
          content_search: { hits: [hit], total: 1, page: 1, pages: 1 },
          content_project: {
            projectId: 'big', slug: 'big', projectType: 'modpack', title: 'Big Pack', description: 'Short', bodyHtml: note + '<p>| a | b |</p>', iconUrl: null,
            downloads: 5, follows: 1, categories: [], loaders: ['fabric'], gameVersions: ['1.20.1'], gallery: [], links: [], members: []
          },
          content_project_versions: []
        }, { locale });
        await page.click('[data-play]');
        await page.click('#version-picker [data-kind=modpack]');
        await page.click('[data-hit=big] .title');
        await page.waitForSelector('[data-body] p.text-shortened');
        expectEq(await text(page, '[data-body] p.text-shortened'), wanted, 'the note in ' + lang);
        expectEq(await text(page, '[data-body] p:not(.text-shortened)'), '| a | b |', 'the text itself as sent');
        await shot(page, 'project-shortened-' + lang);
        await page.context().close();
      }
    }
  ],
  [
    'picker: opened on its modpack tab, it leaves the remembered tab alone',
    async () => {
      const page = await home('/', { content_search: { hits: [], total: 0, page: 1, pages: 1 } });
      await page.click('[data-other]');
      await page.waitForSelector('#version-picker [data-kind=modpack][aria-selected=true]');
      await page.waitForSelector('#version-picker [data-empty]');
      await page.keyboard.press('Escape');
      await page.waitForSelector('#version-picker', { state: 'detached' });
      await page.click('[data-play]');
      await page.waitForSelector('#version-picker [data-kind=vanilla][aria-selected=true]');
      await page.context().close();
    }
  ],
  [
    'home: the hero and the mascot follow the install that runs, not the row played last, in Russian and English',
    async () => {
      for (const [locale, dict, suffix] of LANGS) {
        const played = row('1.20.1', { lastPlayed: Math.floor(Date.now() / 1000) - 3600 });
        const page = await home('/', { instances_list: { rows: [played], categories: [] }, launcher_installed_version_ids: ['1.20.1'] }, { locale });
        await keepSettings(page, STEVE);
        await page.evaluate((p) => {
          window.__rows = [p];
          window.__stub
            .on('instances_list', () => ({ rows: window.__rows, categories: [] }))
            .on('launcher_installed_version_ids', () => window.__rows.map((r) => r.rowId))
            .on('instances_launch_row', { status: 'started' });
          window.__install = window.__stub.defer('minecraft_install_vanilla');
        }, played);
        expectEq(await text(page, '[data-hero-title]'), 'Minecraft 1.20.1', suffix + ': the played row first');
        await page.click('[data-other]');
        await page.waitForSelector('[data-version="1.19.4"]');
        await page.dblclick('[data-version="1.19.4"]');
        await page.waitForSelector('[data-play=cancel]');
        expectEq(await page.getAttribute('[data-hero]', 'data-hero'), '1.19.4', suffix + ': the hero is the install');
        expectTrue((await text(page, '[data-hero-title]')).endsWith('1.19.4'), suffix + ': its title');
        expectEq(await text(page, '[data-hero-caption]'), dict['home.installingCaption'], suffix + ': caption');
        const said = await text(page, '[data-mascot]');
        const caption = (await text(page, '[data-hero-title]'));
        expectEq(said, fill(dict['home.pixel.installing'], { version: caption }), suffix + ': the mascot tells of the download');
        expectTrue(!said.includes(dict['home.pixel.notDownloaded'].split('{version}')[1].trim().slice(0, 12)), suffix + ': no "press Install"');
        await shot(page, 'home-installing-' + suffix);
        await page.evaluate(() => {
          window.__rows = [...window.__rows, { rowId: '1.19.4', kind: 'primary', sourceVersionId: '1.19.4', label: '1.19.4', isFavorite: false, lastPlayed: 0, totalSeconds: 0, unfinished: false }];
          // As the back end does: the install's last report is its success line.
          window.__stub.emit('console-progress', { phase: 'install', key: 'progress.installDone', params: { version: '1.19.4' }, done: 1, total: 1, variant: 'success', bytes: 0 });
          window.__install.resolve(null);
        });
        await page.waitForFunction(() => document.querySelector('[data-hero]')?.dataset.hero === '1.19.4' && !!document.querySelector('[data-play=play]'));
        expectEq((await page.calls('instances_launch_row'))[0]?.args.rowId, '1.19.4', suffix + ': the new row is launched');
        await page.context().close();
      }
    }
  ],
  [
    'home: a launch whose files were not all fetched says how many, and Retry fetches them again, in Russian and English',
    async () => {
      for (const [locale, dict, suffix] of LANGS) {
        const r = row('1.12.2', { lastPlayed: Math.floor(Date.now() / 1000) - 60 });
        const page = await home('/', {
          instances_list: { rows: [r], categories: [] },
          launcher_installed_version_ids: ['1.12.2'],
          instances_launch_row: { status: 'started', skippedAssets: 245 },
          minecraft_install_vanilla: null
        }, { locale });
        await page.click('[data-play]');
        await page.waitForSelector('[role=status][data-variant=warning]');
        const plural = locale === 'ru-RU' ? dict['progress.assetsSkipped_many'] : dict['progress.assetsSkipped_other'];
        expectEq(await text(page, '[role=status] .message'), fill(plural, { n: 245 }), suffix + ': the strip tells');
        expectEq(await text(page, '[data-strip-action]'), dict['common.retry'], suffix + ': a way to try again');
        // Held on the page's clock: four seconds pass for it however busy the machine is.
        await holdClock(page);
        await page.clock.runFor(4000);
        await page.clock.resume();
        expectEq(await count(page, '[role=status][data-variant=warning]'), 1, suffix + ': the line stays to be read');
        await shot(page, 'strip-skipped-' + suffix);
        await page.click('[data-strip-action]');
        await page.waitForFunction(() => document.querySelector('[role=status]')?.dataset.variant === 'success');
        expectEq((await page.calls('minecraft_install_vanilla')).map((c) => c.args), [{ versionId: '1.12.2' }], suffix + ': the install asks for them again');
        expectEq(await text(page, '[role=status] .message'), fill(dict['progress.installedVersion'], { version: '1.12.2' }), suffix + ': all there now');
        await page.context().close();
      }
    }
  ],
  [
    'modpack dialog: a pack whose game files were not all fetched says it is done, then how many are missing with Retry, in Russian and English',
    async () => {
      for (const [locale, dict, suffix] of LANGS) {
        const hit = { projectId: 'p2', slug: 's2', title: 'Pack 2', description: 'A modpack', author: 'maker', iconUrl: null, downloads: 12000, follows: 40, categories: ['adventure'], updated: '2026-12-01T00:00:00Z', gallery: null, color: null };
        const page = await home('/', {
          launcher_installed_version_ids: ['1.20.1'],
          content_search: { hits: [hit], total: 1, page: 1, pages: 1 },
          modpack_versions: [{ id: 'mv1', name: 'v1', versionNumber: '1.0.0', versionType: 'release', gameVersions: ['1.20.1'], loaders: ['fabric'], published: '2026-11-01T00:00:00Z' }],
          modpack_install: { rowId: 'c9', label: 'Pack 2 1.0.0', versionId: '1.20.1-fabric', skippedAssets: 12 },
          minecraft_install_vanilla: null
        }, { locale });
        await openPackDialog(page, 'p2');
        await page.click('#modpack-dialog .ui-btn--accent');
        await page.waitForSelector('[role=status][data-variant=success]');
        expectEq(await text(page, '[role=status] .message'), fill(dict['progress.modpackDone'], { name: 'Pack 2 1.0.0' }), suffix + ': done first');
        // The done line gives way on the page's clock, however busy the machine is.
        await holdClock(page);
        await page.clock.runFor(4000);
        await page.clock.resume();
        await page.waitForSelector('[role=status][data-variant=warning]');
        const plural = locale === 'ru-RU' ? dict['progress.assetsSkipped_many'] : dict['progress.assetsSkipped_other'];
        expectEq(await text(page, '[role=status] .message'), fill(plural, { n: 12 }), suffix + ': then what is missing');
        expectEq(await text(page, '[data-strip-action]'), dict['common.retry'], suffix + ': a way to try again');
        await shot(page, 'modpack-skipped-' + suffix);
        await page.click('[data-strip-action]');
        await page.waitForFunction(() => document.querySelector('[role=status]')?.dataset.variant === 'success');
        expectEq((await page.calls('minecraft_install_vanilla')).map((c) => c.args), [{ versionId: '1.20.1-fabric' }], suffix + ': the pack\'s version is asked for again');
        await page.context().close();
      }
    }
  ],
  [
    'modpack dialog: one statement of what will be fetched, and one line when it is done, in Russian and English',
    async () => {
      for (const [locale, dict, suffix] of LANGS) {
        const hit = { projectId: 'p2', slug: 's2', title: 'Pack 2', description: 'A modpack', author: 'maker', iconUrl: null, downloads: 12000, follows: 40, categories: ['adventure'], updated: '2026-12-01T00:00:00Z', gallery: null, color: null };
        const page = await home('/', {
          launcher_installed_version_ids: ['1.20.1', '1.20.1-fabric'],
          content_search: { hits: [hit], total: 1, page: 1, pages: 1 },
          modpack_versions: [{ id: 'mv1', name: 'v1', versionNumber: '1.0.0', versionType: 'release', gameVersions: ['1.20.1'], loaders: ['fabric'], published: '2026-11-01T00:00:00Z' }],
          modpack_install: { rowId: 'c9', label: 'Pack 2 1.0.0', versionId: '1.20.1-fabric' }
        }, { locale });
        await openPackDialog(page, 'p2');
        const body = await text(page, '#modpack-dialog .body');
        expectEq(await text(page, '#modpack-dialog [data-summary]'), fill(dict['modpack.summary.haveWithLoader'], { game: '1.20.1', loader: 'Fabric' }), suffix + ': the statement');
        for (const other of [ru['modpack.legendReady'] ?? 'уже готова к игре', 'докачаю загрузчик', 'ready to play', "I'll add the loader"])
          expectTrue(!body.includes(other), suffix + ': no second statement: ' + other);
        await shot(page, 'modpack-dialog-' + suffix);
        await page.click('#modpack-dialog .ui-btn--accent');
        await page.waitForSelector('#modpack-dialog', { state: 'detached' });
        await page.waitForSelector('[role=status][data-variant=success]');
        expectEq(await text(page, '[role=status] .message'), fill(dict['progress.modpackDone'], { name: 'Pack 2 1.0.0' }), suffix + ': the done line');
        await page.context().close();
      }
    }
  ],
  [
    'English screens: home with a hero, the picker',
    async () => {
      const rows = [row('1.21.4-fabric', { lastPlayed: Math.floor(Date.now() / 1000) - 7200, totalSeconds: 5400 }), row('c1', { kind: 'copy', sourceVersionId: '1.20.1', label: 'Survival with friends', lastPlayed: Math.floor(Date.now() / 1000) - 3 * 86400, isFavorite: true }), row('1.20.1')];
      const page = await home('/', { instances_list: { rows, categories: [] }, launcher_installed_version_ids: ['1.21.4-fabric', '1.20.1'] }, { locale: 'en-US' });
      expectEq(await text(page, '[data-play]'), en['common.play'], 'play');
      expectEq(await text(page, '[data-hero-title]'), 'Fabric 1.21.4', 'hero');
      await shot(page, 'home-en');
      await page.click('[data-other]');
      await page.waitForSelector('[data-version="1.20.1"]');
      await page.click('[data-version="1.20.1"]');
      expectEq(await text(page, '[data-choose]'), en['common.select'], 'installed: select');
      await shot(page, 'picker-en');
      await page.context().close();
    }
  ]
];

const ok = await run(tests);
await browser.close();
server.stop();
process.exit(ok ? 0 : 1);
