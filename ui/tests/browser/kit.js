// Browser tests that walk every screen and dialog of the interface over the stub bridge and hold
// them to the rules all screens share: the element kit's search fields, tab bars, check boxes and
// chip groups; no placeholder left unfilled in any language; text that reads 4.5:1 against its
// background in both themes; images that give way to a placeholder; the spots a player trips on.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { RUSSIAN_AND_ENGLISH, expectEq, expectTrue, openPage, quiet, run, startSuite } from './harness.js';
import { CATALOG as VERSIONS, HOME } from './home-fixture.js';

const { server, browser, shot } = await startSuite();
const SRC = fileURLToPath(new URL('../../src/', import.meta.url));
const dict = (id) => JSON.parse(readFileSync(join(SRC, 'lib/i18n/dict', id + '.json'), 'utf8'));
const LANGS = ['ru', 'orv', 'en', 'de', 'it', 'fr', 'es', 'pt', 'pl', 'uk', 'lv', 'sv', 'zh', 'ja', 'vi'];
const TAGS = { ru: 'ru-RU', orv: 'ru-RU', en: 'en-US', de: 'de-DE', it: 'it-IT', fr: 'fr-FR', es: 'es-ES', pt: 'pt-BR', pl: 'pl-PL', uk: 'uk-UA', lv: 'lv-LV', sv: 'sv-SE', zh: 'zh-CN', ja: 'ja-JP', vi: 'vi-VN' };

// ---- one library to show on every screen ----

const now = Math.floor(Date.now() / 1000);
const row = (rowId, over = {}) => ({
  rowId,
  kind: 'primary',
  sourceVersionId: rowId,
  label: rowId,
  nick: null,
  deletable: true,
  isFavorite: false,
  lastPlayed: 0,
  totalSeconds: 0,
  iconUrl: null,
  ...over
});
// An image host that answers nothing: every picture of it fails to load.
const DEAD = 'https://127.0.0.1:9/';
const ROWS = [
  row('1.21.4-fabric', { lastPlayed: now - 3600, totalSeconds: 7260, deletable: false }),
  row('1.20.1', { lastPlayed: now - 86400 * 3, deletable: false }),
  row('c-fav', { kind: 'copy', label: 'С друзьями на выживании до самого конца лета', sourceVersionId: '1.20.1-forge', isFavorite: true, lastPlayed: now - 86400 * 2 })
];
const CATS = [{ categoryId: 'k1', label: 'Выживание', rowIds: ['c-fav'] }];
const hit = (projectId, title, over = {}) => ({
  projectId,
  slug: projectId,
  title,
  description: 'Описание проекта ' + title + ', которое бывает длинным.',
  author: 'jellysquid3',
  iconUrl: DEAD + projectId + '.png',
  downloads: 41234567,
  follows: 23456,
  categories: ['optimization', 'utility'],
  updated: '2026-12-20T10:00:00Z',
  gallery: null,
  ...over
});
const HITS = [hit('sodium', 'Sodium'), hit('lithium', 'Lithium', { iconUrl: null }), hit('iris', 'Iris Shaders', { gallery: DEAD + 'iris-shot.png' })];
const server_ = (projectId, name, over = {}) => ({
  projectId,
  slug: projectId,
  name,
  summary: 'Выживание с друзьями, кланы и экономика.',
  iconUrl: DEAD + projectId + '.png',
  banner: null,
  categories: ['smp', 'economy'],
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
const SERVERS = [server_('craft', 'CraftLand'), server_('quiet', 'Тихий сервер', { playersOnline: null })];
const file = (path, size, over = {}) => ({ path, name: path.split('/').pop(), isDir: false, size, defaultOn: false, children: [], ...over });
const TREE = [
  { ...file('mods', 3264932, { isDir: true, defaultOn: true }), children: [file('mods/sodium.jar', 1040331), file('mods/iris.jar', 2224601)] },
  file('options.txt', 5210, { defaultOn: true })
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
  iconUrl: DEAD + title + '.png',
  health: 'fine',
  current: { id: 'v1', number: '1.0.0', name: '', published: '2024-01-01T00:00:00Z', channel: 'release' },
  update: { id: 'v2', number: '1.1.0', name: '', published: '2024-05-01T00:00:00Z', channel: 'release' },
  ...over
});
const STEVE = { nicks: ['Steve'], selectedNick: 'Steve', selectedAccount: null, selectedVersionId: '1.21.4-fabric' };
const ANSWERS = {
  ...HOME,
  home_load: STEVE,
  launcher_installed_version_ids: ['1.21.4-fabric', '1.20.1', '1.20.1-forge'],
  instances_list: { rows: ROWS, categories: CATS },
  import_offer: 2,
  import_scan: {
    instances: [
      { id: 'a', launcher: 'prism', name: 'Prism pack', path: '/p/a', gameVersion: '1.20.1', loader: 'fabric', loaderVersion: '0.15', versionGuessed: false, mods: 12, worlds: 2, imported: false },
      { id: 'x', launcher: 'official', name: 'Old', path: '/p/x', gameVersion: '', loader: '', loaderVersion: '', versionGuessed: false, mods: 0, worlds: 0, imported: false }
    ]
  },
  content_search: { hits: HITS, total: 3, page: 1, pages: 2 },
  content_categories: [
    { name: 'optimization', header: 'categories', icon: '' },
    { name: 'utility', header: 'categories', icon: '' }
  ],
  content_game_versions: [
    { version: '1.21.4', release: true },
    { version: '1.20.1', release: true },
    { version: '23w13a', release: false }
  ],
  content_target: { gameVersion: '1.21.4', loader: 'fabric' },
  content_installed_details: [{ projectId: 'sodium', versionId: 'v-s1', matchesInstance: true }],
  content_project: {
    projectId: 'iris',
    slug: 'iris',
    projectType: 'mod',
    title: 'Iris Shaders',
    description: 'Шейдеры',
    bodyHtml: '<p>Iris — мод для шейдеров.</p>',
    iconUrl: DEAD + 'iris.png',
    downloads: 100,
    follows: 10,
    categories: ['optimization'],
    loaders: ['fabric'],
    gameVersions: ['1.20.1', '1.21.4'],
    clientSide: 'required',
    serverSide: 'unsupported',
    gallery: [{ url: DEAD + 'g1.png', title: 'Закат', description: '' }],
    links: [{ kind: 'source', url: 'https://github.com/x/y' }],
    members: [{ name: 'coderbot', role: 'Owner', avatarUrl: DEAD + 'coderbot.png' }],
    licenseId: 'LGPL-3.0',
    published: '2021-01-01T00:00:00Z',
    updated: '2026-12-20T10:00:00Z'
  },
  content_project_versions: [],
  servers_search: { hits: SERVERS, total: 2, page: 1, pages: 1 },
  servers_details: { server: SERVERS[0], bodyHtml: '<p>Добро пожаловать!</p>', gallery: [DEAD + 's1.png'], links: [] },
  instances_browse_reveal: null,
  instances_browse_list: [
    { name: 'mods', isDir: true, size: 0, modified: now - 60 },
    { name: 'options.txt', isDir: false, size: 9420, modified: now - 60 }
  ],
  instance_mods: [
    { file: 'Sodium.jar', name: 'Sodium', enabled: true, size: 300 * 1024, modified: now - 86400 },
    { file: 'Old.jar.disabled', name: 'Old', enabled: false, size: 20 * 1024, modified: now - 86400 }
  ],
  instance_mod_links: [],
  content_updates_check: { items: [item('mods/Sodium.jar', 'Sodium')], unknown: 1, gameVersion: '1.21.4', loader: 'fabric', installed: '0.16.5' },
  instance_screenshots: [{ name: '2024-05-01_12.00.00.png', size: 1000, modified: now - 100 }],
  instance_worlds: [{ folder: 'Новый мир', hasIcon: false, modified: now - 86400 }],
  instance_prefs_get: { discordHidden: false },
  pack_export_overview: { label: 'Fabric 1.21.4', iconUrl: null, minecraft: '1.21.4', loader: 'fabric', loaderVersion: '0.16.5', tree: TREE, saved: null },
  transfer_preview: { controls: true, options: true, optifine: false, resourcepacks: 3, servers: 4, worlds: 2, targetOptions: true, targetOptifine: false, resourcepackConflicts: 1, serversNew: 2, worldConflicts: 1 },
  skins_state: { saved: [], localSelected: null },
  java_list_bundled_runtimes: [{ metaKey: 'temurin-java21', vendor: 'Eclipse Temurin', major: 21, javaExecutable: '/d/java/temurin-java21/bin/java', version: '21.0.5+11' }]
};
const RECENT = JSON.stringify([{ server: SERVERS[0], lastPlayed: Date.now() - 86400000 * 2, pinned: true }]);

// ---- the walk: each step brings the page to a state worth looking at ----

const wait = (page, sel) => page.waitForSelector(sel);
const go = async (page, href, sel) => {
  await page.click(`nav.sidebar a[href="${href}"]`);
  await wait(page, sel);
};
const escape = async (page, sel) => {
  await page.keyboard.press('Escape');
  await page.waitForSelector(sel, { state: 'detached' });
};

const STEPS = [
  ['home', (p) => wait(p, '[data-home] [data-recent]')],
  ['home: folder menu', async (p) => {
    await p.click('[data-folders] .trigger');
    await wait(p, '[data-folders] [role=menu]');
  }],
  ['version picker', async (p) => {
    await p.keyboard.press('Escape');
    await p.click('[data-home] [data-other]');
    await wait(p, '#version-picker [data-version]');
  }],
  ['version picker: modpacks', async (p) => {
    await p.click('#version-picker [data-kind=modpack]');
    await wait(p, '#version-picker [data-hit]');
  }],
  ['import dialog', async (p) => {
    await escape(p, '#version-picker');
    await p.click('[data-import-offer] .ui-btn--accent');
    await wait(p, '#import-dialog [data-found]');
  }],
  ...['look', 'game', 'java', 'launch', 'discord', 'updates'].map((tab) => [
    'settings: ' + tab,
    async (p) => {
      if (!(await p.$('#settings-dialog'))) {
        if (await p.$('#import-dialog')) await escape(p, '#import-dialog');
        await p.click('nav.sidebar .settings');
      }
      await p.click(`#settings-dialog [data-tab=${tab}]`);
      await wait(p, `#settings-dialog [data-tab=${tab}][aria-selected=true]`);
      await wait(p, '#settings-dialog .content :is(section, .pixel, .group)');
    }
  ]),
  ['catalogue', async (p) => {
    await escape(p, '#settings-dialog');
    // The screen comes back as it was left: a project page open goes back to the list.
    await go(p, '/mods', '[data-hit=sodium], [data-project]');
    if (await p.$('[data-project]')) await p.click('[data-project] .page-back');
    await wait(p, '[data-hit=sodium]');
  }],
  ['catalogue: project page', async (p) => {
    await p.click('[data-hit=iris] .title');
    await wait(p, '[data-project] .page-card');
  }],
  ['catalogue: project gallery', async (p) => {
    await p.click('[data-project-tabs] .slot:nth-child(2) [role=tab]');
    await wait(p, '.page-gallery');
  }],
  ['servers', async (p) => {
    await go(p, '/servers', '[data-server=craft], [data-server-page]');
    if (await p.$('[data-server-page]')) await p.click('[data-server-page] .page-back');
    await wait(p, '[data-server=craft]');
  }],
  ['servers: a server page', async (p) => {
    await p.click('[data-server=craft] .name');
    await wait(p, '[data-server-page=craft] .page-card');
  }],
  ['instances', (p) => go(p, '/instances', '[data-instances] [data-row]')],
  ['instances: new instance', async (p) => {
    await p.click('[data-new]');
    await wait(p, '[data-create-dialog], [role=dialog]');
  }],
  ...['mods', 'updates', 'shots', 'worlds', 'files', 'settings'].map((tab) => [
    'instance view: ' + tab,
    async (p) => {
      if (await p.$('[role=dialog]')) await p.keyboard.press('Escape');
      if (!(await p.$('[data-view]'))) {
        await p.click('[data-row="1.21.4-fabric"] [data-open]');
        await wait(p, '[data-view] [data-tab=mods]');
      }
      await p.click(`[data-view] [data-tab=${tab}]`);
      await wait(p, `[data-view] [data-tab=${tab}][aria-selected=true]`);
      // The tab's lists are in once what it asked for is answered.
      await quiet(p);
    }
  ]),
  ['export panel', async (p) => {
    await p.click('[data-view] [data-share]');
    await wait(p, '#export-panel [data-pick]');
  }],
  ['transfer panel', async (p) => {
    await escape(p, '#export-panel');
    await p.click('[data-view] [data-transfer]');
    await wait(p, '#transfer-panel');
  }],
  ...['ms', 'ely', 'offline', 'unsure'].map((m) => [
    'accounts: ' + m,
    async (p) => {
      if (await p.$('#transfer-panel')) await escape(p, '#transfer-panel');
      if (!(await p.$('[data-accounts]'))) {
        await p.click('.account');
        await p.click('.menu [role=menuitem]:last-child');
        await wait(p, '[data-accounts] [data-add-title]');
      }
      if (!(await p.$(`[data-method=${m}][aria-selected=true]`))) {
        if (await p.$('[data-method][aria-selected=true]')) await p.click('[data-method][aria-selected=true]');
        await p.click(`[data-method=${m}]`);
      }
      await wait(p, `[data-panel=${m}]`);
    }
  ]),
  ['skins', async (p) => {
    await p.click('nav.sidebar [data-my-skin]');
    await wait(p, '.skins-page');
    await quiet(p);
  }],
  ['skins: edit dialog', async (p) => {
    // A Microsoft account wears a skin the player can edit: its arm model is a single choice.
    await p.evaluate((uuid) => {
      window.__stub
        .on('accounts_list', [{ uuid, name: 'Tester', kind: 'microsoft' }])
        .on('home_load', { nicks: ['Steve'], selectedNick: null, selectedAccount: uuid, selectedVersionId: '1.21.4-fabric' })
        .on('skins_profile', { name: 'Tester', skinKey: 'default:steve:classic', skinVariant: 'classic', skinDataUrl: '/skins/wide/steve.png', capes: [] });
      window.dispatchEvent(new CustomEvent('vorn-home-persist-updated'));
    }, '0123456789abcdef0123456789abcdef');
    await wait(p, '[data-skin-edit]:not([disabled])');
    await p.click('[data-skin-edit]');
    await wait(p, '.edit [role=radiogroup] [role=radio][aria-checked=true]');
    await quiet(p);
  }]
];

/** Switches the interface language the way the player does: the settings' language chips. */
async function speak(page, lang) {
  if (!(await page.$('#settings-dialog'))) await page.click('nav.sidebar .settings');
  await page.click('#settings-dialog [data-tab=look]');
  await page.click(`#settings-dialog [data-lang=${lang}]`);
  await page.waitForFunction((tag) => document.documentElement.lang === tag, TAGS[lang]);
  await escape(page, '#settings-dialog');
  await go(page, '/', '[data-home] [data-recent]');
}

async function walk(page, look, { still = true } = {}) {
  for (const [name, step] of STEPS) {
    await step(page);
    // Colours are measured once every transition has ended; words are there from the start.
    if (still) await page.evaluate(() => Promise.all(document.getAnimations().filter((a) => a.effect?.getTiming().iterations !== Infinity).map((a) => a.finished.catch(() => {}))));
    await look(name);
  }
  // The walk ends in a dialog; the page is left as the next steps expect it.
  if (await page.$('.edit')) await escape(page, '.edit');
}

// ---- what is looked at in a state ----

/** Places where the kit's elements are drawn by hand. */
function kitProblems() {
  const out = [];
  const say = (what, el) => out.push(what + ': ' + (el.outerHTML.slice(0, 140) || el.tagName));
  for (const el of document.querySelectorAll('input[type=search]')) if (!el.closest('[data-kit=search]')) say('search field outside the kit', el);
  for (const el of document.querySelectorAll('[role=tablist]')) if (el.dataset.kit !== 'tabs') say('tab bar outside the kit', el);
  for (const el of document.querySelectorAll('[role=tab]')) if (!el.closest('[data-kit=tabs]')) say('tab outside the kit', el);
  for (const el of document.querySelectorAll('input[type=checkbox]:not([role=switch])')) say('native check box', el);
  for (const el of document.querySelectorAll('[role=checkbox]')) if (el.dataset.kit !== 'checkbox') say('check box outside the kit', el);
  // A row of toggle buttons of a chip's size is a chip group.
  const rows = new Set([...document.querySelectorAll('button[aria-pressed]')].map((b) => b.parentElement));
  for (const g of rows) {
    const toggles = [...g.children].filter((c) => c.matches('button[aria-pressed]') && c.getBoundingClientRect().height <= 40);
    if (toggles.length >= 2 && g.dataset.kit !== 'chips') say('toggle row outside the kit', g);
  }
  for (const el of document.querySelectorAll('[data-chips]')) if (el.dataset.kit !== 'chips') say('chips outside the kit', el);
  // A row of radio buttons is a chip group's single choice too.
  const radioRows = new Set([...document.querySelectorAll('[role=radio]')].map((b) => b.closest('[role=radiogroup]') ?? b.parentElement));
  for (const g of radioRows) if (g.dataset.kit !== 'chips') say('radio row outside the kit', g);
  return out;
}

/** Every "{name}" a screen shows as text, in a placeholder, a label or a title. */
function unfilled() {
  const PARAM = /\{[A-Za-z0-9_]+\}/;
  const out = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) if (PARAM.test(n.textContent)) out.push(n.textContent.trim().slice(0, 120));
  for (const el of document.querySelectorAll('[placeholder], [aria-label], [title]'))
    for (const a of ['placeholder', 'aria-label', 'title']) if (PARAM.test(el.getAttribute(a) ?? '')) out.push(a + ': ' + el.getAttribute(a));
  return out;
}

/**
 * Text whose colour reads under 4.5:1 against what lies under it (3:1 for large text), computed
 * from the page's own styles: the text's colour and the backgrounds of its ancestors composed
 * with their opacity. Disabled controls, hidden text and text over pictures are left out.
 */
function lowContrast() {
  const parse = (c) => {
    const m = /rgba?\(([^)]+)\)/.exec(c);
    if (!m) return null;
    const [r, g, b, a = 1] = m[1].split(/[\s,/]+/).filter(Boolean).map(Number);
    return [r, g, b, a];
  };
  const over = (fg, bg, a) => fg.map((c, i) => c * a + bg[i] * (1 - a));
  const lum = (rgb) => {
    const f = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
    return 0.2126 * f(rgb[0]) + 0.7152 * f(rgb[1]) + 0.0722 * f(rgb[2]);
  };
  const ratio = (a, b) => {
    const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p);
    return (x + 0.05) / (y + 0.05);
  };
  const bad = [];
  const seen = new Set();
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const el = n.parentElement;
    if (!el || seen.has(el) || !n.textContent.trim()) continue;
    seen.add(el);
    if (!el.checkVisibility({ opacityProperty: true, visibilityProperty: true }) || !el.getClientRects().length) continue;
    if (el.closest('[aria-hidden=true], :disabled, [aria-disabled=true], .ui-tip, script, style')) continue;
    // The ancestors from the root down, each with its background and opacity.
    const chain = [];
    for (let e = el; e; e = e.parentElement) chain.unshift(e);
    let under = [255, 255, 255];
    let fade = 1;
    let picture = false;
    for (const e of chain) {
      const cs = getComputedStyle(e);
      fade *= Number(cs.opacity);
      if (cs.backgroundImage.includes('url(')) picture = true;
      const bg = parse(cs.backgroundColor);
      if (bg && bg[3] > 0) under = over(bg.slice(0, 3), under, bg[3] * fade);
    }
    if (picture) continue;
    const cs = getComputedStyle(el);
    const fg = parse(cs.color);
    if (!fg) continue;
    const shown = over(fg.slice(0, 3), under, fg[3] * fade);
    const size = parseFloat(cs.fontSize);
    const large = size >= 24 || (size >= 18.66 && Number(cs.fontWeight) >= 700);
    const need = large ? 3 : 4.5;
    const r = ratio(shown, under);
    if (r < need - 0.005) bad.push(`${r.toFixed(2)} < ${need}: “${n.textContent.trim().slice(0, 50)}” (${el.tagName.toLowerCase()}.${[...el.classList].join('.')})`);
  }
  return bad;
}

const problems = [];
const note = (where, list) => {
  for (const p of list) problems.push(where + ': ' + p);
};

const tests = [
  [
    'the screens reach the launcher only through their domain\'s modules: no invoke in a component',
    async () => {
      const walk = (d) => readdirSync(d).flatMap((n) => (statSync(join(d, n)).isDirectory() ? walk(join(d, n)) : [join(d, n)]));
      const found = walk(SRC)
        .filter((f) => f.endsWith('.svelte'))
        .flatMap((f) => readFileSync(f, 'utf8').split('\n').map((line, i) => [f.slice(SRC.length) + ':' + (i + 1), line]))
        .filter(([, line]) => /\binvoke\s*\(/.test(line))
        .map(([where]) => where);
      expectEq(found, [], 'invoke in .svelte files');
    }
  ],
  [
    'every screen and dialog, dark and light: the kit\'s elements, and text that reads 4.5:1',
    async () => {
      problems.length = 0;
      for (const scheme of ['dark', 'light']) {
        const page = await openPage(browser, server, '/', ANSWERS, { colorScheme: scheme, storage: { 'recent-servers': RECENT } });
        await walk(page, async (name) => {
          note(`${scheme} ${name}`, await page.evaluate(kitProblems));
          note(`${scheme} ${name}`, await page.evaluate(lowContrast));
        });
        if (scheme === 'dark') {
          // The check box of the dark theme is the theme's own, not the browser's white box.
          await page.click('nav.sidebar a[href="/"]');
          await page.click('[data-home] [data-other]');
          // The version picker's code comes when it is first opened.
          await page.waitForSelector('[data-snapshots] .ui-check');
          const box = await page.evaluate(() => getComputedStyle(document.querySelector('[data-snapshots] .ui-check')).backgroundColor);
          expectTrue(!/255, 255, 255/.test(box), 'dark check box: ' + box);
        }
        expectEq(page.errors, [], 'page errors');
        await page.context().close();
      }
      expectEq(problems, [], 'problems');
    }
  ],
  [
    'every screen and dialog in every language: no "{name}" left unfilled',
    async () => {
      problems.length = 0;
      const page = await openPage(browser, server, '/', ANSWERS, { storage: { 'recent-servers': RECENT } });
      for (const lang of LANGS) {
        await speak(page, lang);
        await walk(page, async (name) => note(`${lang} ${name}`, await page.evaluate(unfilled)), { still: false });
      }
      await page.context().close();
      expectEq(problems, [], 'unfilled placeholders');
    }
  ],
  [
    'the home hero\'s folder menu: every item can be clicked, none is hidden by the card',
    async () => {
      const page = await openPage(browser, server, '/', { ...ANSWERS, launcher_open_minecraft_game_folder: null, launcher_open_data_folder: null, launcher_open_log_folder: null }, {});
      await wait(page, '[data-home] [data-hero="1.21.4-fabric"]');
      const items = await page.evaluate(() => document.querySelectorAll('[data-folders] [role=menuitem]').length);
      expectEq(items, 0, 'closed menu');
      await page.click('[data-folders] .trigger');
      const names = await page.locator('[data-folders] [role=menuitem]').allTextContents();
      expectEq(names.length, 4, 'four items');
      const settled = () => page.evaluate(() => Promise.all(document.getAnimations().filter((a) => a.effect?.getTiming().iterations !== Infinity).map((a) => a.finished.catch(() => {}))));
      for (let i = 0; i < names.length; i++) {
        if (i > 0) {
          await page.waitForSelector('[data-folders] [role=menu]', { state: 'detached' });
          await page.click('[data-folders] .trigger');
        }
        await settled();
        const onTop = await page.evaluate((k) => {
          const item = document.querySelectorAll('[data-folders] [role=menuitem]')[k];
          const r = item.getBoundingClientRect();
          return item.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
        }, i);
        expectTrue(onTop, names[i] + ' lies under something else');
        // A real click at the item's place, as the player makes it.
        await page.locator('[data-folders] [role=menuitem]').nth(i).click();
      }
      const opened = (await page.calls()).map((c) => c.cmd).filter((c) => /open|reveal/.test(c));
      expectEq(opened, ['instances_browse_reveal', 'launcher_open_minecraft_game_folder', 'launcher_open_data_folder', 'launcher_open_log_folder'], 'commands');
      await page.context().close();
    }
  ],
  [
    'a failed install in English reads as an English sentence, with the launcher\'s own text as its detail',
    async () => {
      const raw = 'Ассет minecraft/lang/af_za.lang не скачался: HTTP 503 для https://resources.download.minecraft.net/0b/0bd8';
      const page = await openPage(browser, server, '/', { ...ANSWERS, instances_list: { rows: [], categories: [] }, home_load: { ...STEVE, selectedVersionId: '1.20.6' }, minecraft_install_vanilla: { error: raw } }, { locale: 'en-US' });
      await wait(page, '[data-home] [data-play=install]');
      await page.click('[data-play=install]');
      await wait(page, '[role=status][data-variant=error]');
      const en = dict('en');
      const line = (await page.textContent('[role=status][data-variant=error] .message')).trim();
      expectEq(line, en['progress.installFailed'].replace('{error}', en['err.assetHttp'].replace('{name}', 'minecraft/lang/af_za.lang').replace('{status}', '503')), 'line');
      expectTrue(!/[А-Яа-я]/.test(line), 'no Russian in the English line');
      await page.click('[data-strip-details]');
      expectEq((await page.textContent('[data-strip-detail]')).trim(), raw, 'detail');
      const logged = (await page.calls('launcher_log_ui')).map((c) => c.args.message);
      expectTrue(logged.some((m) => m.endsWith(raw)), 'the launcher log keeps the text: ' + JSON.stringify(logged));
      await shot(page, 'install-failed-en');
      await page.context().close();
    }
  ],
  [
    'pictures of an unreachable host give way to placeholders of their own size',
    async () => {
      const page = await openPage(browser, server, '/mods', ANSWERS, {});
      await wait(page, '[data-hit=sodium]');
      await page.waitForFunction(() => document.querySelectorAll('[data-hit] [data-picture-none]').length >= 2);
      const shown = await page.evaluate(() => ({
        broken: [...document.images].filter((i) => i.complete && i.naturalWidth === 0).map((i) => i.src),
        icon: (() => {
          const r = document.querySelector('[data-hit=sodium] [data-picture-none]').getBoundingClientRect();
          return [Math.round(r.width), Math.round(r.height)];
        })()
      }));
      expectEq(shown.broken, [], 'broken images left in the page');
      expectEq(shown.icon, [64, 64], 'placeholder size');
      await page.click('[data-hit=iris] .title');
      await wait(page, '[data-project] .page-card');
      await page.waitForFunction(() => document.querySelector('[data-project] .head [data-picture-none]'));
      const head = await page.evaluate(() => {
        const r = document.querySelector('[data-project] .head [data-picture-none]').getBoundingClientRect();
        return [Math.round(r.width), Math.round(r.height)];
      });
      expectEq(head, [84, 84], 'project icon placeholder');
      expectEq(await page.evaluate(() => [...document.images].filter((i) => i.complete && i.naturalWidth === 0).length), 0, 'no broken images');
      await shot(page, 'catalog-dead-images');
      await page.context().close();
    }
  ],
  [
    'a description\'s pictures that cannot load give way to the kit\'s placeholder, on a project\'s and a server\'s page, in Russian and English',
    async () => {
      // A picture with its size, a badge in a line of text, a picture of a paragraph of its own.
      const body = `<p><img src="${DEAD}shot.png" alt="Скриншот" width="320" height="180"></p><p><a href="https://x.example"><img src="${DEAD}badge.svg" alt=""></a> Iris — мод для шейдеров.</p><p><img src="${DEAD}sunset.png" alt="Закат"></p>`;
      const answers = { ...ANSWERS, content_project: { ...ANSWERS.content_project, bodyHtml: body }, servers_details: { ...ANSWERS.servers_details, bodyHtml: body } };
      const look = (page) =>
        page.evaluate(() => {
          const b = document.querySelector('[data-body]');
          return {
            broken: [...b.querySelectorAll('img')].map((i) => i.getAttribute('src')),
            boxes: [...b.querySelectorAll('[data-picture-none]')].map((p) => {
              const r = p.getBoundingClientRect();
              return [Math.round(r.width), Math.round(r.height), p.getAttribute('aria-label')];
            }),
            text: b.textContent.trim()
          };
        });
      const want = { broken: [], boxes: [[320, 180, 'Скриншот'], [64, 48, null], [480, 200, 'Закат']], text: 'Iris — мод для шейдеров.' };
      for (const [locale, lang] of RUSSIAN_AND_ENGLISH) {
        const page = await openPage(browser, server, '/mods', answers, { locale });
        await wait(page, '[data-hit=iris]');
        await page.click('[data-hit=iris] .title');
        await wait(page, '[data-project] [data-body]');
        await page.waitForFunction(() => document.querySelectorAll('[data-body] [data-picture-none]').length === 3);
        expectEq(await look(page), want, lang + ': the project page');
        await shot(page, 'project-body-dead-images-' + lang);
        await page.click('nav.sidebar a[href="/servers"]');
        await wait(page, '[data-server=craft]');
        await page.click('[data-server=craft] .name');
        await wait(page, '[data-server-page=craft] [data-body]');
        await page.waitForFunction(() => document.querySelectorAll('[data-body] [data-picture-none]').length === 3);
        expectEq(await look(page), want, lang + ': the server page');
        expectEq(page.errors, [], 'page errors');
        await page.context().close();
      }
    }
  ],
  [
    'focus stays inside an open dialog: Tab and Shift+Tab go round it, and from the title bar come back in, in Russian and English',
    async () => {
      // Where focus is after each press: inside the dialog (and which control), or elsewhere.
      const walk = (page, dialog, key, presses) =>
        (async () => {
          const seen = [];
          for (let i = 0; i < presses; i++) {
            await page.keyboard.press(key);
            seen.push(
              await page.evaluate((sel) => {
                const at = document.activeElement;
                const box = document.querySelector(sel);
                if (!box?.contains(at)) return 'outside: ' + (at?.outerHTML.slice(0, 80) ?? 'nothing');
                return [...box.querySelectorAll('*')].indexOf(at);
              }, dialog)
            );
          }
          return seen;
        })();
      for (const [locale, lang] of RUSSIAN_AND_ENGLISH) {
        const page = await openPage(browser, server, '/', ANSWERS, { locale });
        await wait(page, '[data-import-offer]');
        await page.click('[data-import-offer] .ui-btn--accent');
        await wait(page, '#import-dialog [data-found]');
        for (const [dialog, open] of [
          ['#import-dialog', null],
          ['#settings-dialog', async () => {
            await escape(page, '#import-dialog');
            await page.click('nav.sidebar .settings');
            await wait(page, '#settings-dialog .content :is(section, .pixel, .group)');
          }]
        ]) {
          if (open) await open();
          const n = await page.evaluate((sel) => document.querySelector(sel).querySelectorAll('button, input, a[href], [tabindex="0"]').length, dialog);
          for (const key of ['Tab', 'Shift+Tab']) {
            const seen = await walk(page, dialog, key, n + 4);
            expectEq(seen.filter((x) => typeof x === 'string'), [], `${lang} ${dialog} ${key}: focus left the dialog`);
            expectTrue(new Set(seen).size < seen.length, `${lang} ${dialog} ${key}: it went round (${seen.join(',')})`);
          }
          // The Linux web view names Shift+Tab's key "Unidentified"; its physical key is Tab.
          const wrapped = await page.evaluate((sel) => {
            const box = document.querySelector(sel);
            const first = box.querySelector('.head .close');
            first.focus();
            first.dispatchEvent(new KeyboardEvent('keydown', { key: 'Unidentified', code: 'Tab', shiftKey: true, bubbles: true, cancelable: true }));
            return [box.contains(document.activeElement), document.activeElement !== first];
          }, dialog);
          expectEq(wrapped, [true, true], `${lang} ${dialog}: Shift+Tab as the Linux web view sends it`);
          // The title bar stays usable; Tab from there comes back into the dialog.
          await page.focus('#win-minimize');
          for (const key of ['Tab', 'Shift+Tab']) {
            await page.focus('#win-minimize');
            expectEq((await walk(page, dialog, key, 1)).filter((x) => typeof x === 'string'), [], `${lang} ${dialog} ${key} from the title bar`);
          }
        }
        await shot(page, 'settings-focus-' + lang);
        expectEq(page.errors, [], 'page errors');
        await page.context().close();
      }
    }
  ],
  [
    'settings, Java: the notes of an open list are the list\'s muted words, not the dialog\'s grey boxes, in Russian and English',
    async () => {
      for (const [locale, lang] of RUSSIAN_AND_ENGLISH) {
        const page = await openPage(browser, server, '/', { ...ANSWERS, transfer_prefs: { error: 'Command transfer_prefs not found' } }, { locale });
        await page.click('nav.sidebar .settings');
        await page.click('#settings-dialog [data-tab=java]');
        await wait(page, '[data-select=gc]');
        // A scroll closes an open list: the button is brought into view first.
        await page.locator('[data-select=gc]').scrollIntoViewIfNeeded();
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
        await page.click('[data-select=gc]');
        await wait(page, '#settings-dialog [role=listbox] [role=option] .note');
        const notes = await page.evaluate(() => {
          const muted = getComputedStyle(document.documentElement).getPropertyValue('--ui-text-muted').trim();
          const probe = document.createElement('span');
          probe.style.color = muted;
          document.body.append(probe);
          const mutedRgb = getComputedStyle(probe).color;
          probe.remove();
          return [...document.querySelectorAll('#settings-dialog [role=listbox] .note, #settings-dialog [data-select=gc] .note')].map((n) => {
            const cs = getComputedStyle(n);
            return { text: n.textContent.trim().length > 0, background: cs.backgroundColor, padding: cs.padding, radius: cs.borderRadius, muted: cs.color === mutedRgb };
          });
        });
        expectTrue(notes.length >= 3, lang + ': the options carry notes');
        for (const n of notes) expectEq(n, { text: true, background: 'rgba(0, 0, 0, 0)', padding: '0px', radius: '0px', muted: true }, lang + ': a note');
        await shot(page, 'settings-java-gc-' + lang);
        // The dialog's own notes keep their box.
        await page.keyboard.press('Escape');
        await page.click('#settings-dialog [data-tab=game]');
        await wait(page, '#settings-dialog [data-interim]');
        const box = await page.evaluate(() => getComputedStyle(document.querySelector('#settings-dialog [data-interim]')).backgroundColor);
        expectTrue(box !== 'rgba(0, 0, 0, 0)', lang + ': the dialog\'s own note keeps its box');
        await page.context().close();
      }
    }
  ],
  [
    'the palette swatches\' preview lines show on their cards in the dark and the light theme (3:1)',
    async () => {
      for (const scheme of ['dark', 'light']) {
        const page = await openPage(browser, server, '/', ANSWERS, { colorScheme: scheme });
        await page.click('nav.sidebar .settings');
        await wait(page, '#settings-dialog [data-palette] .lines span');
        const ratios = await page.evaluate(() => {
          // "rgb(…)", "rgba(…)" or, for mixed colours, "color(srgb r g b / a)" in 0…1.
          const rgb = (c) => {
            const srgb = /^color\(srgb ([^)]+)\)/.exec(c);
            const m = srgb ?? /rgba?\(([^)]+)\)/.exec(c);
            const [r, g, b, a = 1] = m[1].split(/[\s,/]+/).filter(Boolean).map(Number);
            return srgb ? [r * 255, g * 255, b * 255, a] : [r, g, b, a];
          };
          const over = (fg, bg) => fg.slice(0, 3).map((c, i) => c * fg[3] + bg[i] * (1 - fg[3]));
          const lum = (c) => {
            const f = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
            return 0.2126 * f(c[0]) + 0.7152 * f(c[1]) + 0.0722 * f(c[2]);
          };
          // What lies under an element: the backgrounds of it and its ancestors, composed.
          const under = (el) => {
            const chain = [];
            for (let e = el; e; e = e.parentElement) chain.unshift(e);
            let bg = [255, 255, 255];
            for (const e of chain) {
              const c = rgb(getComputedStyle(e).backgroundColor);
              if (c[3] > 0) bg = over(c, bg);
            }
            return bg;
          };
          return [...document.querySelectorAll('#settings-dialog [data-palette]')].map((sw) => {
            const line = sw.querySelector('.lines span');
            const a = lum(under(line));
            const b = lum(under(sw));
            return [sw.dataset.palette, Math.round(((Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05)) * 100) / 100];
          });
        });
        expectTrue(ratios.length >= 6, scheme + ': swatches');
        for (const [id, r] of ratios) expectTrue(r >= 3, `${scheme} ${id}: preview lines at ${r}:1 on their card`);
        await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished.catch(() => {}))));
        await shot(page, 'settings-palettes-' + scheme);
        await page.context().close();
      }
    }
  ],
  [
    'settings, Java: with no runtime of the launcher\'s own, "check now" says why it waits, in Russian and English',
    async () => {
      for (const [locale, lang, why] of [
        ['ru-RU', 'ru', 'Пока нечего проверять: лаунчер ещё не скачал ни одной Java.'],
        ['en-US', 'en', dict('en')['settings.java.checkNone']]
      ]) {
        for (const runtimes of [[], ANSWERS.java_list_bundled_runtimes]) {
          const page = await openPage(browser, server, '/', { ...ANSWERS, java_list_bundled_runtimes: runtimes }, { locale });
          await page.click('nav.sidebar .settings');
          await page.click('#settings-dialog [data-tab=java]');
          await wait(page, '#settings-dialog [data-java-check]');
          await quiet(page);
          const got = await page.evaluate(() => {
            const b = document.querySelector('[data-java-check]');
            const id = b.getAttribute('aria-describedby');
            const note = document.querySelector('[data-java-check-none]');
            return { disabled: b.disabled, why: note?.textContent.trim() ?? null, linked: !!id && document.getElementById(id) === note, shown: !!note?.getClientRects().length };
          });
          const want = runtimes.length ? { disabled: false, why: null, linked: false, shown: false } : { disabled: true, why, linked: true, shown: true };
          expectEq(got, want, `${lang} with ${runtimes.length} runtimes`);
          if (!runtimes.length) {
            await page.locator('[data-java-check]').scrollIntoViewIfNeeded();
            await shot(page, 'settings-java-check-none-' + lang);
          }
          await page.context().close();
        }
      }
    }
  ],
  [
    'skins: the four moves lie evenly, never one alone on a row, in Russian and English, narrow and wide',
    async () => {
      for (const [locale, lang] of RUSSIAN_AND_ENGLISH) {
        for (const viewport of [{ width: 1320, height: 820 }, { width: 1000, height: 700 }, { width: 1920, height: 1080 }]) {
          const page = await openPage(browser, server, '/skins', ANSWERS, { locale, viewport });
          await wait(page, '.skins-page [data-moves] .ui-btn');
          const layout = await page.evaluate(() => {
            const rows = new Map();
            const widths = [];
            for (const b of document.querySelectorAll('[data-moves] .ui-btn')) {
              const r = b.getBoundingClientRect();
              const top = Math.round(r.top);
              rows.set(top, (rows.get(top) ?? 0) + 1);
              widths.push(Math.round(r.width));
              if (b.scrollWidth > b.clientWidth + 1) widths.push('cut: ' + b.textContent.trim());
            }
            return { rows: [...rows.values()], widths };
          });
          const what = `${lang} ${viewport.width}px: ${JSON.stringify(layout)}`;
          expectEq(layout.rows.reduce((a, b) => a + b, 0), 4, what + ': four moves');
          expectTrue(new Set(layout.rows).size === 1, what + ': rows of equal length');
          expectTrue(layout.widths.every((w) => typeof w === 'number' && Math.abs(w - layout.widths[0]) <= 1), what + ': equal widths, none cut');
          if (viewport.width === 1320) {
            await shot(page, 'skins-moves-' + lang);
          }
          await page.context().close();
        }
      }
    }
  ],
  [
    'narrow windows: captions end in an ellipsis, header buttons keep to one line',
    async () => {
      const page = await openPage(browser, server, '/', ANSWERS, { viewport: { width: 1000, height: 700 }, locale: 'en-US', storage: { 'ui-locale': 'en' } });
      await wait(page, '[data-home] [data-recent]');
      const cut = await page.evaluate(() =>
        [...document.querySelectorAll('[data-recent] .meta, [data-recent] .name')].map((m) => {
          const cs = getComputedStyle(m);
          return { over: m.scrollWidth > m.clientWidth, ellipsis: cs.textOverflow === 'ellipsis' && cs.overflow === 'hidden' && cs.display !== 'inline-flex' && cs.display !== 'flex' };
        })
      );
      expectTrue(cut.some((c) => c.over), 'some caption is too long for the window (the fixture shows the cut)');
      expectTrue(cut.every((c) => !c.over || c.ellipsis), 'cut captions end in an ellipsis: ' + JSON.stringify(cut));
      await page.click('nav.sidebar a[href="/instances"]');
      await wait(page, '[data-instances] [data-row]');
      const buttons = await page.evaluate(() => [...document.querySelectorAll('[data-instances] .head .ui-btn')].map((b) => [b.textContent.trim(), b.getBoundingClientRect().height]));
      for (const [label, h] of buttons) expectTrue(h <= 36, `“${label}” wraps inside itself (${h}px)`);
      await shot(page, 'narrow-instances-en');
      await page.context().close();
    }
  ],
  [
    'an instance shows the same picture on the home screen, in the library and in its view',
    async () => {
      const page = await openPage(browser, server, '/', ANSWERS, {});
      await wait(page, '[data-home] [data-recent]');
      const face = (sel) =>
        page.evaluate((s) => {
          const el = document.querySelector(s);
          const mark = el.querySelector('[data-kind]');
          return el.querySelector('img')?.getAttribute('src') ?? (mark ? 'mark:' + mark.dataset.kind : 'none');
        }, sel);
      const home = await face('[data-recent] [data-row=c-fav]');
      await page.click('nav.sidebar a[href="/instances"]');
      await wait(page, '[data-instances] [data-row]');
      const library = await face('[data-instances] [data-row=c-fav] [data-open]');
      await page.click('[data-row=c-fav] [data-open]');
      await wait(page, '[data-view=c-fav]');
      const view = await face('[data-view=c-fav] .head');
      expectEq([library, view], [home, home], 'pictures');
      expectEq(home, 'mark:Forge', 'the loader mark of a copy without its own icon');
      await page.context().close();
    }
  ],
  [
    'settings, all fifteen languages: the garbage collector\'s name and note are not cut',
    async () => {
      const page = await openPage(browser, server, '/', ANSWERS, { storage: { 'recent-servers': RECENT } });
      for (const lang of LANGS) {
        await speak(page, lang);
        await page.click('nav.sidebar .settings');
        await page.click('#settings-dialog [data-tab=java]');
        await wait(page, '[data-select=gc]');
        for (const gc of ['', 'g1', 'zgc']) {
          await page.evaluate((v) => window.__stub.on('launch_tweaks_get', { gc: v, prealloc: false, utf8: false, fullscreen: false, width: null, height: null, customEnabled: false, jvmArgs: '', gameArgs: '' }), gc);
          await page.click('#settings-dialog [data-tab=launch]');
          await page.click('#settings-dialog [data-tab=java]');
          await wait(page, '[data-select=gc] .value');
          const fits = await page.evaluate(() => {
            const v = document.querySelector('[data-select=gc] .value');
            return v.scrollWidth <= v.clientWidth + 1;
          });
          expectTrue(fits, `${lang} ${gc || 'auto'}: the collector's text is cut`);
        }
        await escape(page, '#settings-dialog');
      }
      await page.context().close();
    }
  ]
];

const ok = await run(tests);
await browser.close();
server.stop();
process.exit(ok ? 0 : 1);
