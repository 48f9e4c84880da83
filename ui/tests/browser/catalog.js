// Browser tests of the content catalogue and the servers screen over the stub bridge, served
// with the shell's lookup rules and policy.
import { readFileSync } from 'node:fs';
import { RUSSIAN_AND_ENGLISH, expectEq, expectTrue, holdClock, openPage, quiet, row, run, startSuite, until } from './harness.js';

const en = JSON.parse(readFileSync(new URL('../../src/lib/i18n/dict/en.json', import.meta.url), 'utf8'));
const ru = JSON.parse(readFileSync(new URL('../../src/lib/i18n/dict/ru.json', import.meta.url), 'utf8'));
const { server, browser, shot } = await startSuite();

const text = (page, sel) => page.locator(sel).first().textContent().then((s) => s.replace(/\s+/g, ' ').trim());
const count = (page, sel) => page.locator(sel).count();
const searches = async (page, cmd = 'content_search') => (await page.calls(cmd)).map((c) => c.args.request);

const hit = (projectId, title, over = {}) => ({
  projectId,
  slug: projectId,
  title,
  description: 'Описание проекта ' + title + ', которое бывает длинным и переносится на вторую строку карточки.',
  author: 'jellysquid3',
  iconUrl: null,
  downloads: 41234567,
  follows: 23456,
  categories: ['optimization', 'utility'],
  updated: '2026-12-20T10:00:00Z',
  gallery: null,
  ...over
});
const HITS = [hit('sodium', 'Sodium'), hit('lithium', 'Lithium', { categories: ['optimization'] }), hit('iris', 'Iris Shaders', { updated: null, categories: ['decoration', 'magic', 'technology', 'utility', 'worldgen'] })];
const page1 = (hits = HITS, total = 3, pages = 1) => ({ hits, total, page: 1, pages });
const CATEGORIES = [
  { name: 'optimization', header: 'categories', icon: '' },
  { name: 'utility', header: 'categories', icon: '' },
  { name: 'magic', header: 'categories', icon: '' },
  { name: 'sounds', header: 'sounds', icon: '' }
];
const ROWS = [row('1.20.1', { lastPlayed: 3000 }), row('1.20.1-fabric', { lastPlayed: 2000 }), row('1.19.2-quilt', { lastPlayed: 1000 })];
const CATALOG = {
  instances_list: { rows: ROWS, categories: [] },
  content_categories: CATEGORIES,
  content_game_versions: [
    { version: '1.20.1', release: true },
    { version: '1.19.2', release: true },
    { version: '23w13a', release: false }
  ],
  content_search: page1(),
  content_installed_details: [
    { projectId: 'sodium', versionId: 'v-s1', matchesInstance: true },
    { projectId: 'lithium', versionId: 'v-l1', matchesInstance: false }
  ],
  content_install: ['mods/x.jar'],
  content_project: { projectId: 'iris', slug: 'iris', projectType: 'mod', title: 'Iris Shaders', description: 'Шейдеры', bodyHtml: '<p>Iris</p>', categories: [], loaders: ['fabric'], gameVersions: ['1.20.1'], gallery: [], links: [], members: [] },
  content_remove: null
};

// The stub answers the target of each row as the back end does (the id without a loader suffix).
function targets() {
  window.__stub.on('content_target', ({ rowId }) => {
    const m = /^(.*?)(?:-(neoforge|fabric|quilt|forge))?$/.exec(rowId);
    return { gameVersion: m[1], loader: m[2] ?? null };
  });
}

/** Opens an empty screen, lets setup register handlers, then goes to the path by the sidebar. */
async function screen(path, answers = {}, options = {}, setup = targets) {
  const page = await openPage(browser, server, '/accounts', answers, options);
  await page.evaluate(setup);
  await page.click(`nav.sidebar a[href="${path}"]`);
  await page.waitForURL(server.url + path);
  return page;
}

const cardStates = (page) => page.evaluate(() => [...document.querySelectorAll('[data-hit]')].map((c) => [c.dataset.hit, c.dataset.state]));

const catalogTests = [
  [
    'catalogue: the latest modded row is the target, its version and loader are pinned, cards show what is installed',
    async () => {
      const page = await screen('/mods', CATALOG);
      await page.waitForSelector('[data-hit=sodium]');
      expectEq(await text(page, '[data-target] .value'), 'Fabric 1.20.1Fabric · 1.20.1', 'modded row wins over the later vanilla one');
      const [first] = await searches(page);
      expectEq([first.gameVersions, first.loaders, first.rowId, first.projectType, first.sort, first.matchInstance, first.environment], [['1.20.1'], ['fabric'], '1.20.1-fabric', 'mod', 'downloads', false, null], 'pinned request');
      expectEq(await cardStates(page), [['sodium', 'installed'], ['lithium', 'other'], ['iris', 'idle']], 'card states');
      expectEq(await text(page, '[data-hit=sodium] [data-actions]'), 'Уже в сборке Удалить', 'installed: done and remove');
      expectEq(await text(page, '[data-hit=lithium] [data-install]'), 'Сменить версию', 'other: change version');
      expectEq(await count(page, '[data-hit=iris] [data-updated]'), 0, 'no update time, no clock');
      expectEq(await count(page, '[data-hit=iris] [data-cat]'), 4, 'at most four categories');
      expectEq(await text(page, '[data-count]'), 'Найдено 3', 'count');
      expectEq(await page.locator('[data-chip]').allTextContents(), ['1.20.1', 'Fabric'], 'pinned chips');
      expectEq(await count(page, '[data-section="mod:sounds"]'), 1, 'an unknown header gets its own section');
      await shot(page, 'catalog-ru');

      // Ten quick keystrokes: one search, and the sort turns to relevance. The keys come 20 ms
      // apart on the page's own clock, however long the machine takes between them.
      await quiet(page);
      const before = (await searches(page)).length;
      await holdClock(page);
      for (const key of 'sodiumfast') {
        await page.locator('[data-query]').press(key);
        await page.clock.runFor(20);
      }
      await page.clock.runFor(350);
      await page.waitForFunction((n) => window.__stub.calls.filter((c) => c.cmd === 'content_search').length > n, before);
      // Long after the last key, and with the search answered, no other one comes.
      await page.clock.runFor(2000);
      await quiet(page);
      const typed = (await searches(page)).slice(before);
      expectEq(typed.map((r) => [r.query, r.sort]), [['sodiumfast', 'relevance']], 'one search after typing');
      await page.clock.resume();

      // Install and remove keep the project busy and refresh or edit the installed map.
      await page.evaluate(() => window.__stub.on('content_installed_details', [{ projectId: 'iris', versionId: 'v-i', matchesInstance: true }]));
      await page.click('[data-hit=iris] [data-install]');
      await page.waitForSelector('[data-hit=iris][data-state=installed]');
      expectEq((await page.calls('content_install')).at(-1).args, { rowId: '1.20.1-fabric', projectId: 'iris', projectType: 'mod', versionId: null }, 'install args');
      await page.click('[data-hit=iris] [data-remove]');
      await page.waitForSelector('[data-hit=iris][data-state=idle]');
      expectEq((await page.calls('content_remove')).at(-1).args, { rowId: '1.20.1-fabric', projectId: 'iris' }, 'remove args');
      expectEq(page.errors, [], 'page errors');
      await page.context().close();
    }
  ],
  [
    'catalogue: the selected version is the target; a vanilla target asks for a loader and the hint switches',
    async () => {
      const page = await screen('/mods', { ...CATALOG, home_load: { nicks: ['Steve'], selectedNick: 'Steve', selectedAccount: null, selectedVersionId: '1.20.1' } });
      await page.waitForSelector('[data-hit=sodium]');
      await page.waitForSelector('[data-hint]');
      expectEq(await text(page, '[data-hint] p'), 'В твоей сборке «Minecraft 1.20.1» не установлен загрузчик модов, поэтому моды в неё не встанут. Переключись сверху на сборку с модами или сделай новую.', 'needs loader');
      expectEq(await page.locator('[data-hit] [data-install]').evaluateAll((l) => l.map((b) => b.disabled)), [true, true], 'installs disabled');
      expectEq(await text(page, '[data-hint-action]'), 'Переключиться на «Fabric 1.20.1»', 'same game version first');
      await page.click('[data-hit=iris] .title');
      await page.waitForSelector('[data-project=iris]');
      await page.evaluate(() => window.__stub.on('content_project_versions', [{ id: 'v1', name: 'Iris 1.6', versionNumber: '1.6', versionType: 'release', gameVersions: ['1.20.1'], loaders: ['fabric'], published: '2026-01-01T00:00:00Z', downloads: 5, size: 2048 }]));
      await page.click('[data-tab-versions]');
      await page.waitForSelector('.vrow .vname');
      expectEq(await count(page, '[data-pick]'), 0, 'no project target: no per-version install');
      await page.click('.project .back');
      await page.waitForSelector('[data-hint-action]');
      await page.click('[data-hint-action]');
      await page.waitForFunction(() => !document.querySelector('[data-hint]'));
      expectEq((await searches(page)).at(-1).loaders, ['fabric'], 'switched target pins its loader');
      expectEq(await page.evaluate(() => localStorage.getItem('mods-target-row')), '1.20.1-fabric', 'remembered target');
      await page.context().close();
    }
  ],
  [
    'catalogue: a Quilt target pins quilt and fabric; on resource packs only the version; the other-version hint',
    async () => {
      const page = await screen('/mods', CATALOG, {}, () => {
        localStorage.setItem('mods-target-row', '1.19.2-quilt');
        window.__stub.on('content_target', ({ rowId }) => {
          const m = /^(.*?)(?:-(neoforge|fabric|quilt|forge))?$/.exec(rowId);
          return { gameVersion: m[1], loader: m[2] ?? null };
        });
      });
      await page.waitForSelector('[data-hit=sodium]');
      expectEq((await searches(page)).at(-1).loaders, ['quilt', 'fabric'], 'quilt runs fabric mods');
      await page.click('[data-type=resourcepack]');
      await page.waitForFunction(() => window.__stub.calls.filter((c) => c.cmd === 'content_search').at(-1).args.request.projectType === 'resourcepack');
      const rp = (await searches(page)).at(-1);
      expectEq([rp.gameVersions, rp.loaders], [['1.19.2'], []], 'resource packs: version only');
      await page.waitForSelector('.result-card.tile');
      // Taking the pinned version off and choosing another shows the switch hint.
      await page.click('[data-chip="v:1.19.2"]');
      await page.click('[data-section=gameVersion] button:has-text("1.20.1")');
      await page.waitForSelector('[data-hint-action]');
      expectEq(await text(page, '[data-hint] p'), 'Ты смотришь проекты для 1.20.1, а «Quilt 1.19.2» — на 1.19.2. Ставить буду в неё, так что не всё подойдёт.', 'other version');
      expectEq(await text(page, '[data-hint-action]'), 'Переключиться на «Minecraft 1.20.1»', 'first row of that version');
      await page.context().close();
    }
  ],
  [
    'catalogue: data packs install as a mod at once or ask for a world',
    async () => {
      const page = await screen('/mods', { ...CATALOG, datapack_plan: { mode: 'mod' }, datapack_install: ['mods/dp.jar'] });
      await page.waitForSelector('[data-hit=sodium]');
      await page.click('[data-type=datapack]');
      await page.waitForSelector('[data-hint]');
      await page.waitForSelector('[data-count]:not(.busy)');
      expectTrue((await text(page, '[data-hint] p')).startsWith('Если у датапака есть версия-мод'), 'datapack hint');
      await page.waitForSelector('[data-hit=iris]');
      await page.click('[data-hit=iris] [data-install]');
      await page.waitForFunction(() => window.__stub.calls.some((c) => c.cmd === 'datapack_install'));
      expectEq((await page.calls('datapack_install'))[0].args, { rowId: '1.20.1-fabric', projectId: 'iris', world: null }, 'mod plan: no world');
      await page.evaluate(() => window.__stub.on('datapack_plan', { mode: 'world', worlds: [] }));
      await page.click('[data-hit=iris] [data-install]');
      await page.waitForSelector('#world-picker');
      expectEq(await text(page, '#world-picker .pixel'), 'В этой сборке пока нет миров. Зайди в игру, создай мир — и возвращайся, я положу туда датапак.', 'no worlds');
      await page.click('#world-picker .actions .ui-btn');
      await page.evaluate(() => window.__stub.on('datapack_plan', { mode: 'world', worlds: ['Мир 1', 'Survival'] }));
      await page.click('[data-hit=iris] [data-install]');
      await page.waitForSelector('#world-picker [data-world]');
      await shot(page, 'catalog-world-ru');
      await page.click('#world-picker [data-world=Survival]');
      await page.waitForFunction(() => window.__stub.calls.filter((c) => c.cmd === 'datapack_install').length === 2);
      expectEq((await page.calls('datapack_install'))[1].args.world, 'Survival', 'chosen world');
      await page.evaluate(() => window.__stub.on('datapack_plan', { mode: 'unavailable', reason: 'Нет версии для 1.20.1' }));
      await page.click('[data-hit=iris] [data-install]');
      await page.waitForSelector('[data-error]');
      expectEq(await text(page, '[data-error]'), 'Нет версии для 1.20.1', 'reason shown as it is');
      await page.context().close();
    }
  ],
  [
    'catalogue: a slow first search never replaces a newer one; the page and scroll survive leaving',
    async () => {
      const many = Array.from({ length: 20 }, (_, i) => hit('p' + i, 'Проект ' + i));
      const page = await screen('/mods', { ...CATALOG, content_search: page1(many, 60, 3) }, {}, () => {
        const m = (id) => /^(.*?)(?:-(neoforge|fabric|quilt|forge))?$/.exec(id);
        window.__stub.on('content_target', ({ rowId }) => ({ gameVersion: m(rowId)[1], loader: m(rowId)[2] ?? null }));
        window.__slow = window.__stub.defer('content_search');
      });
      await page.waitForFunction(() => window.__stub.calls.some((c) => c.cmd === 'content_search'));
      await page.click('[data-section=gameVersion] button:has-text("1.19.2")');
      await page.waitForSelector('[data-hit=p0]');
      await page.evaluate(() => window.__slow.resolve({ hits: [{ projectId: 'old', title: 'Old', categories: [] }], total: 1, page: 1, pages: 1 }));
      await quiet(page);
      expectEq(await count(page, '[data-hit=old]'), 0, 'the late answer is dropped');
      // The list keeps its offset from its scroll event.
      await page.evaluate(() => {
        const column = document.querySelector('[data-column]');
        column.addEventListener('scroll', () => (window.__scrolled = true), { once: true });
        column.scrollTop = 600;
      });
      await page.waitForFunction(() => window.__scrolled);
      const wanted = await page.evaluate(() => document.querySelector('[data-column]').scrollTop);
      expectEq(wanted, 600, 'the list was scrolled');
      // A click from the page itself: the test's own pointer would scroll the card into view.
      await page.evaluate(() => document.querySelector('[data-hit=p12] .title').click());
      await page.waitForSelector('[data-project=p12]');
      await page.click('nav.sidebar a[href="/instances"]');
      await page.waitForURL(server.url + '/instances');
      await page.click('nav.sidebar a[href="/mods"]');
      await page.waitForSelector('[data-project=p12]');
      const n = (await searches(page)).length;
      await page.click('.project .back');
      await page.waitForSelector('[data-hit=p12]');
      await until(page, (w) => Math.abs(document.querySelector('[data-column]').scrollTop - w) <= 2, wanted);
      await quiet(page);
      const top = await page.evaluate(() => document.querySelector('[data-column]').scrollTop);
      expectTrue(Math.abs(top - wanted) <= 2, `list scroll restored: ${wanted}, got ${top}`);
      expectEq((await searches(page)).length, n, 'no search on return');
      await page.context().close();
    }
  ],
  [
    'catalogue: English, light theme, shader tiles',
    async () => {
      const tiles = HITS.map((h, i) => ({ ...h, gallery: null, iconUrl: null, title: ['Complementary Shaders', 'BSL Shaders', 'Sildur’s Vibrant Shaders'][i], description: 'Soft light, deep shadows and calm water for a Minecraft that looks like a painting.' }));
      const page = await screen('/mods', { ...CATALOG, content_search: page1(tiles) }, { locale: 'en-US', colorScheme: 'light' });
      await page.waitForSelector('[data-hit=sodium]');
      await page.click('[data-type=shader]');
      await page.waitForSelector('.result-card.tile');
      expectEq(await text(page, '[data-hint] p'), en['catalog.pixel.shaders'], 'shader hint');
      expectEq(await page.getAttribute('[data-query]', 'placeholder'), en['catalog.search.shader'], 'placeholder');
      await shot(page, 'catalog-en');
      await page.context().close();
    }
  ]
];

// ---- servers ----

const card = (projectId, name, over = {}) => ({
  projectId,
  slug: projectId,
  name,
  summary: 'Выживание с друзьями, кланы и экономика. Заходи — у нас весело!',
  iconUrl: null,
  banner: null,
  categories: ['smp', 'economy', 'pvp', 'towns'],
  address: projectId + '.example.net',
  playersOnline: 1234,
  region: 'europe',
  languages: ['ru', 'en'],
  contentKind: 'vanilla',
  recommendedVersion: null,
  gameVersions: ['1.20.1', '1.21.4'],
  packProjectId: null,
  packVersionId: null,
  packName: null,
  packIcon: null,
  ...over
});
const SERVERS = [
  card('craft', 'CraftLand'),
  card('quiet', 'Тихий сервер', { playersOnline: null, region: null }),
  card('packs', 'Pixelmon World', { contentKind: 'modpack', packProjectId: 'pm', packVersionId: 'pmv', packName: 'Pixelmon Pack', categories: ['pokemon'] }),
  card('noaddr', 'Без адреса', { address: '' })
];
const SERVER_ANSWERS = {
  servers_search: { hits: SERVERS, total: 4, page: 1, pages: 1 },
  servers_details: { server: SERVERS[0], bodyHtml: '<p>Добро пожаловать на <a href="https://craft.example.net">CraftLand</a>!</p>', gallery: [], links: [{ kind: 'discord', url: 'https://discord.gg/x' }, { kind: 'forum', url: 'https://f' }] },
  content_game_versions: [
    { version: '1.21.4', release: true },
    { version: '1.20.1', release: true }
  ]
};
const ENGLISH_NAMES = { quiet: 'Quiet Valley', noaddr: 'No Address SMP' };
const SERVERS_EN = SERVERS.map((s) => ({ ...s, name: ENGLISH_NAMES[s.projectId] ?? s.name, summary: 'Survival with friends, clans and a player economy. Come on in, it is fun here!' }));
const OFFLINE = { nicks: ['Steve'], selectedNick: 'Steve', selectedAccount: null, selectedVersionId: null };
const MS = { nicks: ['Steve'], selectedNick: null, selectedAccount: 'u-1', selectedVersionId: null };
const ACCOUNTS = [{ uuid: 'u-1', name: 'Notch', kind: 'microsoft' }];

const serverTests = [
  [
    'servers: English start with an offline nick: language en, offline-mode on, its chip takes it off',
    async () => {
      const page = await screen('/servers', { ...SERVER_ANSWERS, servers_search: { hits: SERVERS_EN, total: 4, page: 1, pages: 1 }, home_load: OFFLINE }, { locale: 'en-US' }, () => {});
      await page.waitForSelector('[data-server=craft]');
      await page.waitForSelector('[data-offline-note]');
      const req = (await searches(page, 'servers_search')).at(-1);
      expectEq([req.languages, req.categories, req.offlineOnly, req.sort], [['en'], ['offline-mode'], true, 'players'], 'first request');
      expectEq(await text(page, '[data-offline-note] .text'), en['servers.pixel.offline'], 'offline note');
      expectEq(await page.locator('[data-chip]').allTextContents(), ['English', 'Offline mode'].map((s) => s), 'chips');
      await shot(page, 'servers-en');
      await page.click('[data-chip="c:offline-mode"]');
      await page.waitForFunction(() => window.__stub.calls.filter((c) => c.cmd === 'servers_search').at(-1).args.request.offlineOnly === false);
      expectEq(await text(page, '[data-offline-note] .text'), en['servers.pixel.offlineAll'], 'all servers note');
      expectEq(JSON.parse(await page.evaluate(() => localStorage.getItem('servers-filters'))).categories, [], 'stored');
      await page.context().close();
    }
  ],
  [
    'servers: cards, a server page whose genre pill filters the list, and the version menu',
    async () => {
      const page = await screen('/servers', { ...SERVER_ANSWERS, home_load: MS, accounts_list: ACCOUNTS }, {}, () => {});
      await page.waitForSelector('[data-server=craft]');
      const req = (await searches(page, 'servers_search')).at(-1);
      expectEq([req.languages, req.offlineOnly], [['ru'], false], 'Russian, licensed');
      expectEq(await count(page, '[data-offline-note]'), 0, 'no offline note');
      expectEq(await text(page, '[data-server=quiet] [data-online]'), '—', 'no ping data');
      expectEq(await text(page, '[data-server=packs] [data-tag-pack]'), 'Pixelmon Pack', 'pack tag');
      expectEq(await count(page, '[data-server=packs] [data-tag-version]'), 0, 'no version tag for a pack');
      expectEq(await text(page, '[data-server=craft] [data-tag-version]'), '1.21.4', 'recommended version');
      expectEq(await page.locator('[data-server=noaddr] [data-play-server]').isDisabled(), true, 'no address: no play');
      expectEq(await count(page, '[data-server=noaddr] [data-address]'), 0, 'no address button');
      expectEq(await text(page, '[data-account] .value'), 'Notchлицензия', 'account');
      await shot(page, 'servers-ru');
      await page.fill('[data-query]', 'craft');
      await page.waitForFunction(() => window.__stub.calls.filter((c) => c.cmd === 'servers_search').at(-1).args.request.query === 'craft');
      await page.click('[data-server=craft] .name');
      await page.waitForSelector('[data-server-page=craft] [data-body]');
      expectEq(await text(page, '[data-players-now]'), 'Сейчас играют: 1,2 тыс.', 'players now');
      await page.click('[data-version-picker]');
      expectEq(await page.locator('[data-version-item]').evaluateAll((l) => l.map((b) => b.dataset.versionItem)), ['1.20.1', '1.21.4'], 'menu items');
      await page.click('[data-version-item="1.20.1"]');
      expectEq(await text(page, '[data-version-picker]'), 'Запущу версию 1.20.1', 'chosen version');
      expectEq(await page.evaluate(() => localStorage.getItem('server-version:craft')), '1.20.1', 'choice stored');
      await shot(page, 'server-page-ru');
      await page.click('[data-pill-genre=economy]');
      await page.waitForSelector('[data-server=craft]');
      await page.waitForFunction(() => window.__stub.calls.filter((c) => c.cmd === 'servers_search').at(-1).args.request.categories.includes('economy'));
      const f = (await searches(page, 'servers_search')).at(-1);
      expectEq([f.query, f.categories, f.languages, f.regions, f.gameVersions], ['', ['economy'], ['ru'], [], []], 'genre only, languages kept');
      expectEq(await page.inputValue('[data-query]'), '', 'query cleared');
      expectEq(page.errors, [], 'page errors');
      await page.context().close();
    }
  ],
  [
    'servers: Play on a server whose game files were not all fetched says how many, and Retry fetches them for its version, in Russian and English',
    async () => {
      for (const [locale, lang] of RUSSIAN_AND_ENGLISH) {
        const dict = lang === 'ru' ? ru : en;
        const page = await screen('/servers', {
          ...SERVER_ANSWERS,
          instances_list: { rows: ROWS, categories: [] },
          launcher_installed_version_ids: ['1.20.1', '1.20.1-fabric'],
          home_load: OFFLINE,
          instances_launch_row: { status: 'started', skippedAssets: 7 },
          minecraft_install_vanilla: null
        }, { locale }, () => {});
        await page.waitForSelector('[data-server=craft] [data-play-server]:not([disabled])');
        await page.click('[data-server=craft] [data-play-server]');
        await page.waitForSelector('[role=status][data-variant=warning]');
        expectEq((await page.calls('instances_launch_row')).map((c) => c.args.rowId), ['1.20.1'], lang + ': the row of the server\'s version starts');
        const plural = lang === 'ru' ? dict['progress.assetsSkipped_many'] : dict['progress.assetsSkipped_other'];
        expectEq(await text(page, '[role=status] .message'), plural.replace('{n}', '7'), lang + ': the strip tells');
        expectEq(await text(page, '[data-strip-action]'), dict['common.retry'], lang + ': a way to try again');
        await shot(page, 'servers-skipped-' + lang);
        await page.click('[data-strip-action]');
        await page.waitForFunction(() => document.querySelector('[role=status]')?.dataset.variant === 'success');
        expectEq((await page.calls('minecraft_install_vanilla')).map((c) => c.args), [{ versionId: '1.20.1' }], lang + ': the install asks for them again');
        expectEq(await text(page, '[role=status] .message'), dict['progress.installedVersion'].replace('{version}', '1.20.1'), lang + ': all there now');
        expectEq(page.errors, [], lang + ': page errors');
        await page.context().close();
      }
    }
  ],
  [
    'servers: the remembered list comes back without a search; reset keeps languages, clear-all drops them',
    async () => {
      const page = await screen('/servers', { ...SERVER_ANSWERS, home_load: MS, accounts_list: ACCOUNTS }, {}, () => {});
      await page.waitForSelector('[data-server=craft]');
      await page.click('[data-server-panel] [data-section="server:region"] button:has-text("Европа")');
      await page.waitForFunction(() => window.__stub.calls.filter((c) => c.cmd === 'servers_search').at(-1).args.request.regions.length === 1);
      await quiet(page);
      const n = (await searches(page, 'servers_search')).length;
      await page.click('nav.sidebar a[href="/instances"]');
      await page.waitForURL(server.url + '/instances');
      await page.click('nav.sidebar a[href="/servers"]');
      await page.waitForSelector('[data-server=craft]');
      await quiet(page);
      expectEq((await searches(page, 'servers_search')).length, n, 'no search on return');
      await page.click('[data-reset]');
      await page.waitForFunction((k) => window.__stub.calls.filter((c) => c.cmd === 'servers_search').length > k, n);
      expectEq((await searches(page, 'servers_search')).at(-1).languages, ['ru'], 'reset keeps languages');
      await page.click('[data-server-panel] [data-section="server:region"] button:has-text("Азия")');
      await page.waitForSelector('[data-clear-all]');
      await page.click('[data-clear-all]');
      await page.waitForFunction(() => window.__stub.calls.filter((c) => c.cmd === 'servers_search').at(-1).args.request.languages.length === 0);
      await page.context().close();
    }
  ]
];

// A failed list speaks the player's language (Russian is the back end's own) and offers to ask
// for the same page again.
const failureTests = [
  [
    'servers and catalogue: a failed list is worded in the player\'s language and offers to try again, in Russian and English',
    async () => {
      for (const [locale, lang] of RUSSIAN_AND_ENGLISH) {
        const words = (ru, key, params = {}) => (lang === 'ru' ? ru : Object.entries(params).reduce((t, [k, v]) => t.replace('{' + k + '}', v), en[key]));
        const retry = lang === 'ru' ? 'Повторить' : en['common.retry'];
        const page = await screen('/servers', { ...CATALOG, ...SERVER_ANSWERS, servers_search: { error: 'Modrinth ответил 400' }, home_load: MS, accounts_list: ACCOUNTS }, { locale });
        await page.waitForSelector('[data-servers-screen] [data-error]');
        expectEq(await text(page, '[data-error] .text'), words('Modrinth ответил 400', 'err.modrinthCode', { code: '400' }), lang + ': servers error');
        expectEq(await text(page, '[data-error] [data-error-retry]'), retry, lang + ': servers retry');
        await shot(page, 'servers-failed-' + lang);
        const asked = (await searches(page, 'servers_search')).length;
        await page.evaluate((hits) => window.__stub.on('servers_search', hits), SERVER_ANSWERS.servers_search);
        await page.click('[data-error-retry]');
        await page.waitForSelector('[data-server=craft]');
        expectEq([(await searches(page, 'servers_search')).length, await count(page, '[data-error]')], [asked + 1, 0], lang + ': one more search, no error');

        await page.evaluate(() => window.__stub.on('content_search', { error: 'Modrinth недоступен: тайм-аут' }));
        await page.click('nav.sidebar a[href="/mods"]');
        await page.waitForSelector('[data-catalog] [data-error]');
        expectEq(await text(page, '[data-error] .text'), words('Modrinth недоступен: тайм-аут', 'err.modrinthDown'), lang + ': catalogue error');
        expectEq(await text(page, '[data-error] [data-error-retry]'), retry, lang + ': catalogue retry');
        await shot(page, 'catalog-failed-' + lang);
        await page.evaluate((answer) => window.__stub.on('content_search', answer), CATALOG.content_search);
        await page.click('[data-error-retry]');
        await page.waitForSelector('[data-hit=sodium]');
        expectEq(await count(page, '[data-error]'), 0, lang + ': the list came');
        // A failed install only tells: nothing to search again.
        await page.evaluate(() => window.__stub.on('content_install', { error: 'Modrinth ответил 503' }));
        await page.click('[data-hit=iris] [data-install]');
        await page.waitForSelector('[data-catalog] [data-error]');
        expectEq(await count(page, '[data-error-retry]'), 0, lang + ': no retry after an install');
        expectEq(page.errors, [], 'page errors');
        await page.context().close();
      }
    }
  ],
  [
    'servers: a region outside the filter list is named in the player\'s language, in Russian and English',
    async () => {
      for (const [locale, name] of [
        ['ru-RU', 'Северная Америка'],
        ['en-US', en['server.region.north_america']]
      ]) {
        const na = card('craft', 'CraftLand', { region: 'north_america' });
        const page = await screen('/servers', { ...SERVER_ANSWERS, servers_search: { hits: [na], total: 1, page: 1, pages: 1 }, servers_details: { ...SERVER_ANSWERS.servers_details, server: na }, home_load: MS, accounts_list: ACCOUNTS }, { locale }, () => {});
        await page.waitForSelector('[data-server=craft] [data-tag-region]');
        expectEq(await text(page, '[data-server=craft] [data-tag-region]'), name, locale + ': the card');
        await page.click('[data-server=craft] .name');
        await page.waitForSelector('[data-server-page=craft] .page-card');
        expectTrue((await page.locator('[data-server-page=craft] .page-pills').allTextContents()).some((t) => t.trim() === name), locale + ': the page pill');
        await page.context().close();
      }
    }
  ]
];

const ok = await run([...catalogTests, ...serverTests, ...failureTests]);
await browser.close();
server.stop();
process.exit(ok ? 0 : 1);
