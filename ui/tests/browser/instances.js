// Browser tests of the instances screen and the instance view with its tabs (mods, updates,
// screenshots, worlds, files, settings) over the stub bridge.
import { readFileSync } from 'node:fs';
import { expectEq, expectTrue, openPage, quiet, run, startSuite } from './harness.js';

const en = JSON.parse(readFileSync(new URL('../../src/lib/i18n/dict/en.json', import.meta.url), 'utf8'));
const { server, browser, shot } = await startSuite();

const text = (page, sel) => page.locator(sel).first().textContent().then((s) => s.trim());
const texts = (page, sel) => page.locator(sel).allTextContents().then((l) => l.map((s) => s.trim()));
const count = (page, sel) => page.locator(sel).count();
const attrs = (page, sel, name) => page.evaluate(([s, n]) => [...document.querySelectorAll(s)].map((e) => e.getAttribute(n)), [sel, name]);

const now = Math.floor(Date.now() / 1000);
const row = (rowId, over = {}) => ({
  rowId,
  kind: 'primary',
  sourceVersionId: rowId,
  label: rowId,
  nick: null,
  deletable: true,
  isFavorite: false,
  lastPlayed: null,
  totalSeconds: 0,
  iconUrl: null,
  ...over
});
const ROWS = [
  row('1.21.4-fabric', { lastPlayed: now - 3600, totalSeconds: 7260, deletable: false }),
  row('1.20.1', { deletable: false }),
  row('c10', { kind: 'copy', label: 'Мир 10', sourceVersionId: '1.20.1' }),
  row('c2', { kind: 'copy', label: 'Мир 2', sourceVersionId: '1.20.1' }),
  row('c-fav', { kind: 'copy', label: 'С друзьями', sourceVersionId: '1.20.1-forge', isFavorite: true })
];
const CATS = [{ categoryId: 'k1', label: 'Выживание', rowIds: ['c2'] }];
const STEVE = { nicks: ['Steve'], selectedNick: 'Steve', selectedAccount: null, selectedVersionId: null };
const NOBODY = { nicks: [], selectedNick: null, selectedAccount: null, selectedVersionId: null };

async function library(answers = {}, options = {}) {
  const page = await openPage(browser, server, '/instances', { instances_list: { rows: ROWS, categories: CATS }, home_load: STEVE, ...answers }, options);
  await page.waitForSelector('[data-instances] .list[aria-busy=false]');
  return page;
}

const MEDIA = {
  instance_screenshots: [
    { name: '2024-05-01_12.00.00.png', size: 1000, modified: now - 100 },
    { name: '2024-04-01_12.00.00.png', size: 1000, modified: now - 86400 * 30 }
  ],
  instance_worlds: [
    { folder: 'Новый мир', hasIcon: false, modified: now - 86400 },
    { folder: 'Старый', hasIcon: false, modified: null }
  ],
  instance_prefs_get: { discordHidden: false },
  instance_prefs_set_discord: null,
  instances_track_set: null,
  instances_browse_list: [],
  instances_browse_reveal: null,
  instance_mods: [],
  instance_mod_links: [],
  content_updates_check: { items: [], unknown: 0, gameVersion: '1.21.4', loader: null, installed: null }
};

async function view(path, answers = {}, options = {}) {
  const page = await openPage(browser, server, path, { instances_list: { rows: ROWS, categories: CATS }, home_load: STEVE, ...MEDIA, ...answers }, options);
  await page.waitForSelector('[data-view], [data-no-instance]');
  return page;
}

const modRecord = (file, enabled = true) => ({ file, name: file.replace(/\.jar(\.disabled)?$/, ''), enabled, size: 300 * 1024, modified: now - 86400 });
const MODS = [modRecord('Sodium.jar'), modRecord('Iris.jar'), modRecord('Fabric API.jar'), modRecord('Cloth Config.jar'), modRecord('Old.jar', false)];
const LINKS = [
  { file: 'Sodium.jar', projectId: 'sodium', dependency: false, requires: ['fabric-api'] },
  { file: 'Iris.jar', projectId: 'iris', dependency: false, requires: ['sodium', 'cloth'] },
  { file: 'Fabric API.jar', projectId: 'fabric-api', dependency: true, requires: [] },
  { file: 'Cloth Config.jar', projectId: 'cloth', dependency: true, requires: [] }
];
const item = (path, title, over = {}) => ({
  path,
  fileName: path.split('/').pop(),
  kind: 'mod',
  world: null,
  enabled: true,
  projectId: title.toLowerCase(),
  projectType: 'mod',
  slug: title.toLowerCase(),
  title,
  iconUrl: null,
  health: 'fine',
  current: { id: 'v1', number: '1.0.0', name: '', published: '2024-01-01T00:00:00Z', channel: 'release' },
  update: { id: 'v2', number: '1.1.0', name: '', published: '2024-05-01T00:00:00Z', channel: 'release' },
  ...over
});
const REPORT = {
  items: [
    item('mods/Sodium.jar', 'Sodium'),
    item('mods/Iris.jar', 'Iris', { health: 'archived', update: null }),
    item('resourcepacks/Faithful.zip', 'Faithful', { kind: 'resourcepack', enabled: false }),
    item('saves/Мир/datapacks/Terra.zip', 'Terralith', { kind: 'datapack', world: 'Мир', update: null })
  ],
  unknown: 2,
  gameVersion: '1.21.4',
  loader: { loader: 'fabric', version: '0.15.0' },
  installed: null
};

const tests = [
  [
    'instances: the library sorts, filters, and its menus offer what a row allows',
    async () => {
      const page = await library();
      expectEq(await attrs(page, '[data-row]', 'data-row'), ['1.21.4-fabric', 'c-fav', 'c2', 'c10', '1.20.1'], 'played, favourite, then Russian names with 2 before 10');
      expectEq(await text(page, '[data-row="1.21.4-fabric"] [data-meta]'), 'Fabric · 1.21.4 · играл сегодня · всего 2 ч 1 мин', 'meta of a played primary row');
      expectEq(await text(page, '[data-row="c2"] [data-meta]'), 'Копия · Ванилла · 1.20.1 · ещё не запускал', 'meta of a copy');
      expectEq(await text(page, '[data-tab=all]'), 'Все5', 'all tab with the count');
      await page.fill('[data-search]', 'fabric');
      expectEq(await attrs(page, '[data-row]', 'data-row'), ['1.21.4-fabric'], 'search by version id');
      await page.fill('[data-search]', 'нет такой');
      expectEq(await text(page, '[data-empty]'), 'Ничего не нашлось.', 'search without hits');
      await page.fill('[data-search]', '');
      await page.click('[data-tab=favorites]');
      expectEq(await attrs(page, '[data-row]', 'data-row'), ['c-fav'], 'favourites');
      await page.click('[data-tab="category:k1"]');
      expectEq(await attrs(page, '[data-row]', 'data-row'), ['c2'], 'category');
      await page.click('[data-tab=all]');
      await page.click('[data-row="1.20.1"] [data-menu] .trigger');
      expectEq([await count(page, '[data-row="1.20.1"] [data-rename]'), await count(page, '[data-row="1.20.1"] [data-delete]')], [0, 0], 'primary, not deletable');
      await page.keyboard.press('Escape');
      await page.click('[data-row="c2"] [data-menu] .trigger');
      expectEq(await texts(page, '[data-row="c2"] [role=menu] .menu-item'), ['Открыть папку', 'Открыть', 'Сделать копию', 'Переименовать', 'Выживание', 'Новая категория', 'Удалить'], 'copy menu');
      expectEq(await count(page, '[data-row="c2"] [data-category=k1] svg.lucide-check'), 1, 'member: check mark');
      await page.keyboard.press('Escape');
      await shot(page, 'instances-ru');
      expectEq(page.errors, [], 'page errors');
      await page.context().close();
    }
  ],
  [
    'instances: create and category dialogs refuse bad input without a command',
    async () => {
      const page = await library({ instances_list: { rows: [], categories: [] }, instances_category_create: { categoryId: 'n', label: 'x', rowIds: [] } });
      expectEq(await text(page, '[data-empty] p'), 'Пока ни одной сборки. Нажми «Установить версию» — она появится здесь.', 'empty library');
      await page.click('[data-new]');
      await page.waitForSelector('[data-create-dialog]');
      expectEq(await count(page, '[data-base]'), 0, 'no base version without installs');
      expectTrue((await text(page, '[data-mode-hint]')).startsWith('Перед каждым запуском'), 'release hint');
      await page.click('[data-mode]');
      expectEq(await page.locator('[role=option]').first().getAttribute('aria-disabled'), 'true', 'fixed disabled');
      await page.keyboard.press('Escape');
      await page.fill('[data-name]', '   ');
      await page.click('[data-create]');
      expectEq(await text(page, '[data-dialog-error]'), 'Придумай название сборки.', 'blank name');
      await shot(page, 'instances-create-ru');
      await page.keyboard.press('Escape');
      // Play statistics reload the library.
      await page.evaluate(() => {
        window.__stub.on('instances_list', { rows: [], categories: [{ categoryId: 'a', label: 'С друзьями', rowIds: [] }] });
        window.__stub.emit('play-stats-changed', 'x');
      });
      await page.waitForSelector('[data-tab="category:a"]');
      await page.click('[data-new-category]');
      await page.fill('[data-category-name]', 'с ДРУЗЬЯМИ');
      await page.click('[data-create-category]');
      expectEq(await text(page, '[data-dialog-error]'), 'Такая категория уже есть.', 'case-blind duplicate');
      const sent = (await page.calls()).map((c) => c.cmd).filter((c) => /create/.test(c));
      expectEq(sent, [], 'nothing created');
      await page.context().close();
    }
  ],
  [
    'instances: play uses the account, else leads to sign-in; deleting the active category falls back to all',
    async () => {
      const page = await library({ instances_launch_row: { status: 'started' }, instances_category_delete: null });
      await page.click('[data-row="c2"] [data-play]');
      await page.waitForFunction(() => document.querySelector('[role=status] .message')?.textContent === '«Мир 2» запущена.');
      expectEq((await page.calls('instances_launch_row'))[0].args, { rowId: 'c2', nick: 'Steve' }, 'launch args');
      await page.click('[data-tab="category:k1"]');
      await page.evaluate(() => window.__stub.on('instances_list', { rows: window.__rowsCopy ?? [], categories: [] }));
      await page.click('[data-delete-category]');
      await page.waitForSelector('[data-tab=all][aria-selected=true]');
      expectEq((await page.calls('instances_category_delete'))[0].args, { categoryId: 'k1' }, 'delete args');
      await page.context().close();
      const nobody = await library({ home_load: NOBODY });
      await nobody.click('[data-row="c2"] [data-play]');
      await nobody.waitForURL(server.url + '/accounts');
      await nobody.context().close();
    }
  ],
  [
    'instance view: the first tab follows the loader, a tab parameter and an unknown row',
    async () => {
      const cases = [
        ['/instances/browse?row=1.21.4-fabric', ['mods', 'updates', 'shots', 'worlds', 'files', 'settings'], 'mods', 'Fabric 1.21.4'],
        ['/instances/browse?row=c2', ['updates', 'shots', 'worlds', 'files', 'settings'], 'shots', 'Мир 2'],
        ['/instances/browse?row=c2&tab=worlds', ['updates', 'shots', 'worlds', 'files', 'settings'], 'worlds', 'Мир 2'],
        ['/instances/browse?row=gone&label=%D0%A1%D1%82%D0%B0%D1%80%D0%B0%D1%8F', ['updates', 'shots', 'worlds', 'files', 'settings'], 'shots', 'Старая']
      ];
      for (const [path, tabs, active, title] of cases) {
        const page = await view(path);
        await page.waitForFunction((t) => document.querySelector('[data-title]')?.textContent === t, title);
        expectEq(await attrs(page, '[role=tab]', 'data-tab'), tabs, path + ' tabs');
        expectEq(await attrs(page, '[role=tab][aria-selected=true]', 'data-tab'), [active], path + ' active');
        expectEq(await page.title(), title + ' — DE Radarede', 'document title');
        if (path.includes('gone')) {
          expectEq(await count(page, '[data-play], [data-star], [data-meta]'), 0, 'no actions for an unknown row');
          await page.click('[data-tab=settings]');
          await page.waitForSelector('[role=tab][data-tab=settings][aria-selected=true]');
          await quiet(page);
          expectEq(await count(page, '[data-discord]'), 0, 'settings show nothing');
        }
        await page.context().close();
      }
    }
  ],
  [
    'instance view: the tray menu play item opens the view and launches the row once',
    async () => {
      const page = await library({ instances_launch_row: { status: 'started' }, ...MEDIA });
      await page.evaluate(() => window.__stub.emit('tray-play', 'c2'));
      await page.waitForURL(/\/instances\/browse\?row=c2&label=/);
      await page.waitForFunction(() => document.querySelector('[role=status] .message')?.textContent === '«Мир 2» запущена.');
      // The view has loaded all it asks for: a second launch would have been sent by now.
      await page.waitForSelector('[data-view=c2]');
      await quiet(page);
      expectEq((await page.calls('instances_launch_row')).map((c) => c.args), [{ rowId: 'c2', nick: 'Steve' }], 'one launch as the account');
      await page.context().close();
    }
  ],
  [
    'instance view: the updates badge comes from one check shared by the tabs',
    async () => {
      const page = await view('/instances/browse?row=1.21.4-fabric', { content_updates_check: REPORT, instance_mods: MODS, instance_mod_links: LINKS });
      await page.waitForSelector('[data-tab=updates] [data-badge]');
      expectEq(await text(page, '[data-tab=updates] [data-badge]'), '2', 'badge');
      await page.click('[data-tab=updates]');
      await page.waitForSelector('[data-item]');
      await page.click('[data-tab=mods]');
      await page.click('[data-tab=updates]');
      expectEq((await page.calls('content_updates_check')).length, 1, 'one check within five minutes');
      await page.click('[data-recheck]');
      await page.waitForFunction(() => window.__stub.calls.filter((c) => c.cmd === 'content_updates_check').length === 2);
      await page.context().close();
    }
  ],
  [
    'mods tab: nests dependencies, warns before removing a needed mod and takes orphans along',
    async () => {
      const page = await view('/instances/browse?row=1.21.4-fabric', {
        instance_mods: MODS,
        instance_mod_links: LINKS,
        content_updates_check: REPORT,
        instance_mods_remove: null,
        instance_mod_set_enabled: null
      });
      await page.waitForSelector('[data-mod="Fabric API.jar"].nested');
      expectEq(await attrs(page, '[data-mod]', 'data-mod'), ['Sodium.jar', 'Fabric API.jar', 'Iris.jar', 'Cloth Config.jar', 'Old.jar'], 'nesting');
      expectEq(await text(page, '[data-count]'), 'Включено 4 из 5', 'count');
      expectEq(await text(page, '[data-mod="Sodium.jar"] .inst-meta'), 'нужен для: Iris · 300 КБ · ' + (await page.evaluate((s) => new Intl.DateTimeFormat('ru', { dateStyle: 'medium' }).format(new Date(s * 1000)), now - 86400)), 'meta');
      expectEq(await count(page, '[data-mod="Sodium.jar"] [data-mod-update]'), 1, 'update button from the store');
      await shot(page, 'instance-mods-ru');
      await page.hover('[data-mod="Sodium.jar"]');
      await page.click('[data-mod="Sodium.jar"] [data-remove]');
      await page.waitForSelector('[data-plan=remove]');
      expectEq(await text(page, '[data-dependents]'), 'Погоди-ка: этот мод нужен для Iris. Без него они не запустятся. Можно удалить и так, но тогда лучше убрать или выключить и их 🐾', 'dependents');
      expectEq(await text(page, '[data-confirm]'), 'Всё равно удалить', 'anyway');
      expectEq(await count(page, '[data-orphans] input'), 1, 'Fabric API is an orphan');
      await shot(page, 'instance-mods-remove-ru');
      await page.click('[data-confirm]');
      await page.waitForSelector('[data-plan]', { state: 'detached' });
      expectEq((await page.calls('instance_mods_remove'))[0].args, { rowId: '1.21.4-fabric', files: ['Sodium.jar', 'Fabric API.jar'] }, 'removed with the orphan');
      // Switching on a mod brings nothing else when it needs nothing switched off.
      await page.click('[data-mod="Old.jar"] .switch label');
      await page.waitForFunction(() => window.__stub.calls.some((c) => c.cmd === 'instance_mod_set_enabled'));
      expectEq((await page.calls('instance_mod_set_enabled'))[0].args, { rowId: '1.21.4-fabric', file: 'Old.jar', enabled: true }, 'switched on');
      await page.fill('[data-mod-search]', 'api');
      expectEq([await attrs(page, '[data-mod]', 'data-mod'), await count(page, '[data-fold]')], [['Fabric API.jar'], 0], 'search is flat');
      expectEq(page.errors, [], 'page errors');
      await page.context().close();
    }
  ],
  [
    'updates tab: groups, the loader notice for the strongest need, and the changelog',
    async () => {
      const page = await view('/instances/browse?row=1.21.4-fabric&tab=updates', {
        content_updates_check: REPORT,
        content_updates_apply: {
          updated: 0,
          blocked: [
            { path: 'mods/Sodium.jar', title: 'Sodium', need: { loader: 'fabric', required: '0.15.0', installed: '0.14.0' } },
            { path: 'mods/Other.jar', title: 'Other', need: { loader: 'fabric', required: '0.16.5', installed: '0.14.0' } }
          ],
          failed: []
        },
        content_update_changelog: {
          entries: [
            { number: '1.1.0', name: 'Sodium 1.1', published: '2024-05-01T00:00:00Z', channel: 'beta', html: '<p>Быстрее. <a href="https://example.org/x">Подробнее</a></p><iframe src="https://example.org"></iframe>' },
            { number: '1.0.5', name: '', published: 'x', channel: 'release', html: '  ' }
          ],
          more: true
        },
        content_update_requirement: null,
        open_link: null
      });
      await page.waitForSelector('[data-item]');
      expectEq(await attrs(page, '[data-group]', 'data-group'), ['mod', 'resourcepack', 'datapack'], 'groups in order');
      expectEq(await text(page, '[data-summary]'), 'Есть обновления: 2', 'summary');
      expectEq(await text(page, '[data-item="resourcepacks/Faithful.zip"] .inst-meta'), '1.0.0 → 1.1.0 · выключен', 'meta of a switched-off pack');
      expectEq(await text(page, '[data-item="saves/Мир/datapacks/Terra.zip"] .inst-meta'), '1.0.0 · мир «Мир»', 'datapack meta');
      expectTrue((await text(page, '[data-archived]')).startsWith('Iris — автор убрал в архив'), 'archived bubble');
      await page.click('[data-item="mods/Sodium.jar"] [data-changes]');
      await page.waitForSelector('[data-changelog] .entry');
      expectEq(await count(page, '[data-changelog] iframe'), 0, 'frames never reach the page');
      expectEq(await texts(page, '[data-changelog] .entry strong'), ['Sodium 1.1', '1.0.5'], 'name, else number');
      expectEq(await text(page, '[data-changelog] .entry:nth-child(2) .none'), 'Автор не написал, что изменилось в этой версии.', 'blank changelog');
      await shot(page, 'instance-changelog-ru');
      // A link asks before it leaves for an outside site.
      await page.click('[data-changelog] a');
      await page.waitForFunction(() => document.querySelectorAll('[role=dialog]').length === 2);
      expectEq(page.url(), server.url + '/instances/browse?row=1.21.4-fabric&tab=updates', 'the page stays');
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => document.querySelectorAll('[role=dialog]').length === 1);
      await page.click('[data-changelog] .actions .ui-btn:not(.ui-btn--accent)');
      await page.click('[data-update-all]');
      await page.waitForSelector('[data-loader-needed]');
      expectTrue((await text(page, '[data-loader-needed] p')).startsWith('Новым версиям нужен Fabric 0.16.5 или новее, а в сборке стоит 0.14.0: Sodium, Other.'), 'strongest need');
      expectEq((await page.calls('content_updates_apply'))[0].args.paths, ['mods/Sodium.jar', 'resourcepacks/Faithful.zip'], 'update all sends every update');
      await shot(page, 'instance-updates-ru');
      expectEq(page.errors, [], 'page errors');
      await page.context().close();
    }
  ],
  [
    'instance view: files list drops a late answer, Backspace goes up and leaves at the root',
    async () => {
      const page = await view('/instances/browse?row=c2&tab=files', {
        instances_browse_list: [
          { name: 'config', isDir: true, size: 0, modified: now },
          { name: 'mods', isDir: true, size: 0, modified: now },
          { name: 'options.txt', isDir: false, size: 2048, modified: now },
          { name: 'latest.log', isDir: false, size: 512, modified: null }
        ],
        instances_browse_open: null
      });
      await page.waitForSelector('[data-entry="options.txt"]');
      expectEq(await text(page, '[data-summary]'), 'Папок: 2 · файлов: 2 · 2,5 КБ', 'footer');
      await shot(page, 'instance-files-ru');
      await page.evaluate(() => {
        window.__first = window.__stub.defer('instances_browse_list');
      });
      await page.click('[data-entry=config]');
      await page.evaluate(() => {
        window.__second = window.__stub.defer('instances_browse_list');
      });
      await page.click('[data-entry=mods]');
      await page.evaluate(() => window.__second.resolve([{ name: 'sodium.jar', isDir: false, size: 10, modified: null }]));
      await page.waitForSelector('[data-entry="sodium.jar"]');
      await page.evaluate(() => window.__first.resolve([{ name: 'late.cfg', isDir: false, size: 1, modified: null }]));
      await quiet(page);
      expectEq(await attrs(page, '[data-entry]', 'data-entry'), ['sodium.jar'], 'only the latest listing');
      expectEq((await page.calls('instances_browse_list')).map((c) => c.args.relativePath), [null, 'config', 'config/mods'], 'paths');
      await page.dblclick('[data-entry="sodium.jar"]');
      expectEq((await page.calls('instances_browse_open'))[0]?.args, { rowId: 'c2', relativePath: 'config/mods/sodium.jar' }, 'open a file');
      // Typing in a field is not going up.
      await page.evaluate(() => {
        const i = document.createElement('input');
        i.id = 'probe';
        document.body.append(i);
        i.focus();
      });
      await page.keyboard.press('Backspace');
      // The key has been handled and whatever it asked the launcher for is answered.
      await quiet(page);
      expectEq(await count(page, '[data-crumb]'), 3, 'still in mods');
      await page.evaluate(() => document.getElementById('probe').remove());
      await page.keyboard.press('Backspace');
      await page.waitForFunction(() => document.querySelectorAll('[data-crumb]').length === 2);
      await page.keyboard.press('Alt+ArrowLeft');
      await page.waitForFunction(() => document.querySelectorAll('[data-crumb]').length === 1);
      await page.keyboard.press('Backspace');
      await page.waitForURL(server.url + '/instances');
      await page.context().close();
    }
  ],
  [
    'instance view: deleting the only screenshot closes the viewer; settings send what the switch says',
    async () => {
      const one = [{ name: 'a.png', size: 1, modified: now }];
      const page = await view('/instances/browse?row=c2', { instance_screenshots: one, instance_screenshot_delete: null });
      await page.click('[data-shot="a.png"]');
      await page.waitForSelector('[data-viewer]');
      await page.keyboard.press('Delete');
      await page.waitForSelector('[data-shots-empty]');
      await page.waitForSelector('[data-viewer]', { state: 'detached' });
      expectEq((await page.calls('instance_screenshot_delete'))[0].args, { rowId: 'c2', name: 'a.png' }, 'delete args');
      await page.click('[data-tab=settings]');
      await page.waitForSelector('[data-version-section]');
      await page.click('[data-settings] .switch');
      await page.waitForFunction(() => window.__stub.calls.some((c) => c.cmd === 'instance_prefs_set_discord'));
      expectEq((await page.calls('instance_prefs_set_discord'))[0].args, { rowId: 'c2', hidden: true }, 'off sends hidden');
      await quiet(page);
      await shot(page, 'instance-settings-ru');
      await page.context().close();
      const forge = await view('/instances/browse?row=c-fav&tab=settings', { home_load: { ...STEVE, discordRichPresenceDisabled: true } });
      await forge.waitForSelector('[data-discord]');
      expectEq(await count(forge, '[data-version-section]'), 0, 'no version section for a copy with a loader');
      expectEq(await text(forge, '[data-settings] .hint'), 'Статус в Discord сейчас выключен для всего лаунчера — включить его можно в настройках.', 'global-off hint');
      await forge.context().close();
    }
  ],
  [
    'English and light: the library, the view, the mods and updates tabs',
    async () => {
      const opts = { locale: 'en-US', colorScheme: 'light', storage: { 'ui-theme': 'light' } };
      const page = await library({}, opts);
      expectEq(await text(page, 'h1'), en['instances.title'], 'title');
      await shot(page, 'instances-en');
      await page.context().close();
      const mods = await view('/instances/browse?row=1.21.4-fabric', { instance_mods: MODS, instance_mod_links: LINKS, content_updates_check: REPORT }, opts);
      await mods.waitForSelector('[data-mod]');
      expectEq(await text(mods, '[data-count]'), '4 of 5 turned on', 'count in English');
      await shot(mods, 'instance-mods-en');
      await mods.click('[data-tab=updates]');
      await mods.waitForSelector('[data-item]');
      await shot(mods, 'instance-updates-en');
      await mods.click('[data-tab=worlds]');
      await mods.waitForSelector('[data-world]');
      await shot(mods, 'instance-worlds-en');
      await mods.context().close();
    }
  ]
];

const ok = await run(tests);
await browser.close();
server.stop();
process.exit(ok ? 0 : 1);
