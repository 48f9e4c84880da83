// Browser tests of the accounts screen and of the instance view's share and transfer dialogs
// over the stub bridge, served with the shell's lookup rules and policy.
import { answered, expectEq, expectTrue, openPage, quiet, run, startSuite } from './harness.js';

const { server, browser, shot } = await startSuite();

const text = (page, sel) => page.locator(sel).first().textContent().then((s) => s.trim());
const texts = (page, sel) => page.locator(sel).allTextContents().then((l) => l.map((s) => s.trim()));
const count = (page, sel) => page.locator(sel).count();

const EMPTY = { nicks: [], selectedNick: null, selectedAccount: null, selectedVersionId: null };
const MS = { uuid: '0123456789abcdef0123456789abcdef', name: 'Alex_Builds', kind: 'microsoft' };
const ELY = { uuid: 'fedcba9876543210fedcba9876543210', name: 'ElyFox', kind: 'ely' };

// The stored settings follow every save, as the back end does.
async function keepSettings(page, start) {
  await page.evaluate((s) => {
    window.__stored = s;
    window.__stub.on('home_load', () => structuredClone(window.__stored)).on('home_save', (a) => ((window.__stored = a.state), null));
  }, start);
}
const stored = (page) => page.evaluate(() => window.__stored);

async function accounts(answers = {}, options = {}, start = EMPTY) {
  const page = await openPage(browser, server, '/accounts', { home_load: start, ...answers }, options);
  await keepSettings(page, start);
  await page.waitForSelector('[data-accounts] [data-add-title]');
  // The rows and the heading that depends on them follow the answers.
  await quiet(page);
  return page;
}

// ---- the instance view's dialogs, opened from its header as a player does ----

const row = (rowId, over = {}) => ({ rowId, kind: 'copy', sourceVersionId: '1.20.1-fabric', label: rowId, nick: null, deletable: true, isFavorite: false, lastPlayed: 0, totalSeconds: 0, ...over });
const file = (path, size, over = {}) => ({ path, name: path.split('/').pop(), isDir: false, size, defaultOn: false, children: [], ...over });
const dir = (path, children, over = {}) => file(path, children.reduce((s, c) => s + c.size, 0), { isDir: true, children, ...over });
const TREE = [
  dir('config', [file('config/sodium-options.json', 812), file('config/iris.properties', 240)], { defaultOn: true }),
  dir('logs', [file('logs/latest.log', 48211), file('logs/debug.log', 1520331)]),
  dir('mods', [file('mods/sodium-fabric-0.5.8.jar', 1040331), file('mods/iris-1.7.0.jar', 2204121), file('mods/my-own-mod.jar', 20480)], { defaultOn: true }),
  dir('saves', [dir('saves/Новый мир', [file('saves/Новый мир/level.dat', 3000)])]),
  file('options.txt', 5210, { defaultOn: true })
];
const OVERVIEW = { label: 'Летние приключения', iconUrl: null, minecraft: '1.20.1', loader: 'fabric', loaderVersion: '0.15.11', tree: TREE, saved: null };
const ROWS = [row('c1', { label: 'Летние приключения' }), row('c2', { label: 'Хардкор с друзьями', lastPlayed: 20 }), row('1.21', { kind: 'primary', sourceVersionId: '1.21', label: '1.21', lastPlayed: 50 })];

// What the view of a modded copy asks for while it opens on its mods tab.
const VIEW = {
  instance_mods: [],
  instance_mod_links: [],
  content_updates_check: { items: [], unknown: 0, gameVersion: '1.20.1', loader: null, installed: null }
};

async function panel(which, answers = {}, options = {}) {
  const page = await openPage(browser, server, '/instances/browse?row=c1', { instances_list: { rows: ROWS, categories: [] }, ...VIEW, ...answers }, options);
  const button = which === 'export' ? '[data-view=c1] [data-share]' : '[data-view=c1] [data-transfer]';
  await page.waitForSelector(button + ':not([disabled])');
  await page.click(button);
  await page.waitForSelector(which === 'export' ? '#export-panel' : '#transfer-panel');
  return page;
}

const PREVIEW = {
  controls: true,
  options: true,
  optifine: false,
  resourcepacks: 3,
  servers: 4,
  worlds: 2,
  targetOptions: true,
  targetOptifine: false,
  resourcepackConflicts: 1,
  serversNew: 0,
  worldConflicts: 1
};

const tests = [
  [
    'accounts: a fresh launcher asks how to sign in; an offline nick from the dice is added and chosen',
    async () => {
      const page = await accounts();
      expectEq(await text(page, '[data-none]'), 'Пока ни одного аккаунта — добавь справа.', 'no rows');
      expectEq(await text(page, '[data-add-title]'), 'Как будешь входить?', 'first heading');
      expectEq(await texts(page, '[role=tab] .label'), ['Microsoft', 'Ely.by', 'Офлайн-ник', 'Не знаю'], 'four ways');
      expectEq(await text(page, '[data-ms-login]'), 'Войти через Microsoft', 'no Microsoft row yet');
      await shot(page, 'accounts-fresh-ru');
      // A second click on the chosen way closes its panel.
      await page.click('[data-method=ms]');
      expectEq(await count(page, '[data-panel]'), 0, 'no panel');
      await page.click('[data-method=offline]');
      const placeholder = await page.getAttribute('[data-nick]', 'placeholder');
      expectEq(await page.getAttribute('[data-dice]', 'aria-label'), 'Подставить этот ник', 'empty: put in');
      expectTrue(await page.isDisabled('[data-add-nick]'), 'add waits for a valid nick');
      await page.click('[data-dice]');
      const example = await page.inputValue('[data-nick]');
      expectEq('Ник, например ' + example, placeholder, 'the dice puts in the example nick');
      expectEq(await page.getAttribute('[data-dice]', 'aria-label'), 'Другой ник', 'filled: another');
      await page.click('[data-dice]');
      const other = await page.inputValue('[data-nick]');
      expectTrue(other !== example && /^[a-zA-Z0-9_]{3,16}$/.test(other), 'another nick: ' + other);
      await page.click('[data-add-nick]');
      await page.waitForSelector(`[data-row="nick:${other}"] [data-active]`);
      expectEq(await stored(page), { ...EMPTY, nicks: [other], selectedNick: other }, 'saved and chosen');
      expectEq(await text(page, '[data-add-title]'), 'Добавить аккаунт', 'heading with a row');
      expectEq(await page.inputValue('[data-nick]'), '', 'field emptied');
      // A broken nick typed with Enter: the rule; the field keeps it.
      await page.fill('[data-nick]', 'a b');
      await page.press('[data-nick]', 'Enter');
      await quiet(page);
      expectEq(await count(page, '[data-error]'), 0, 'Enter does nothing while the nick is not valid');
      expectEq(page.errors, [], 'page errors');
      await page.context().close();
    }
  ],
  [
    'accounts: rows come in order, a choice marks one, and removing the chosen nick moves to the first',
    async () => {
      const start = { ...EMPTY, nicks: ['Steve', 'Bob_The_Builder_'], selectedNick: 'Bob_The_Builder_', selectedAccount: null };
      const page = await accounts({ accounts_list: [MS, ELY] }, {}, start);
      expectEq(
        await page.evaluate(() => [...document.querySelectorAll('[data-row]')].map((r) => r.dataset.row)),
        ['acc:' + MS.uuid, 'acc:' + ELY.uuid, 'nick:Steve', 'nick:Bob_The_Builder_'],
        'accounts first'
      );
      expectEq(await texts(page, '[data-row] .kind'), ['Лицензия', 'Ely.by', 'Офлайн', 'Офлайн'], 'kind labels');
      expectEq(await text(page, '[data-ms-login]'), 'Добавить аккаунт Microsoft', 'with a Microsoft row');
      expectEq(await page.getAttribute(`[data-row="acc:${ELY.uuid}"] [data-remove]`, 'aria-label'), 'Выйти из ElyFox', 'trash name');
      await page.hover(`[data-row="nick:Steve"] [data-remove]`);
      await page.waitForSelector('.ui-tip');
      expectEq(await text(page, '.ui-tip'), 'Удалить', 'offline trash tip');
      await shot(page, 'accounts-ru');
      await page.click(`[data-row="acc:${MS.uuid}"] [data-choose]`);
      await page.waitForSelector(`[data-row="acc:${MS.uuid}"] [data-active]`);
      expectEq(await count(page, '[data-active]'), 1, 'one active row');
      expectEq([(await stored(page)).selectedAccount, (await stored(page)).selectedNick], [MS.uuid, 'Bob_The_Builder_'], 'the nick stays');
      await page.click(`[data-row="nick:Bob_The_Builder_"] [data-choose]`);
      await page.click(`[data-row="nick:Bob_The_Builder_"] [data-remove]`);
      await page.waitForSelector(`[data-row="nick:Steve"] [data-active]`);
      expectEq(await stored(page), { ...start, nicks: ['Steve'], selectedNick: 'Steve' }, 'first nick chosen');
      // An account goes through the launcher.
      await page.evaluate(() => window.__stub.on('accounts_remove', () => (window.__stub.on('accounts_list', []), null)));
      await page.click(`[data-row="acc:${ELY.uuid}"] [data-remove]`);
      await page.waitForSelector(`[data-row="acc:${ELY.uuid}"]`, { state: 'detached' });
      expectEq((await page.calls('accounts_remove'))[0].args, { uuid: ELY.uuid }, 'remove args');
      expectEq(page.errors, [], 'page errors');
      await page.context().close();
    }
  ],
  [
    'accounts: accounts whose key cannot be had now are shown as locked, not as none; the nicks stay',
    async () => {
      const start = { ...EMPTY, nicks: ['Steve'], selectedNick: 'Steve' };
      const locked = { accounts_list: { error: 'Аккаунты заперты: ключ к файлу аккаунтов сейчас недоступен' } };
      for (const [options, want, name] of [
        [{}, 'Аккаунты на месте, но сейчас заперты', 'accounts-locked-ru'],
        [{ locale: 'en-US' }, 'Your accounts are still here, but locked right now', 'accounts-locked-en']
      ]) {
        const page = await accounts(locked, options, start);
        expectTrue((await text(page, '[data-locked]')).startsWith(want), 'locked: ' + name);
        expectEq(await count(page, '[data-none]'), 0, 'not "no accounts": ' + name);
        expectEq(await count(page, '[data-row="nick:Steve"]'), 1, 'the nick is still there: ' + name);
        await shot(page, name);
        expectEq(page.errors, [], 'page errors');
        await page.context().close();
      }
      const none = await accounts({ accounts_list: [] });
      expectEq(await count(none, '[data-locked]'), 0, 'no lock notice without accounts');
      await none.context().close();
    }
  ],
  [
    'accounts: Microsoft sign-in waits and can be cancelled without an error; a failure is shown',
    async () => {
      const start = { ...EMPTY, nicks: ['Steve'], selectedNick: 'Steve', selectedAccount: MS.uuid };
      const page = await accounts({ accounts_login_cancel: null, accounts_list: [MS, ELY] }, { locale: 'en-US', colorScheme: 'light' }, start);
      expectEq(await texts(page, '[data-row] .kind'), ['Licensed', 'Ely.by', 'Offline'], 'kind labels');
      expectEq(await count(page, `[data-row="acc:${MS.uuid}"] [data-active]`), 1, 'the chosen account');
      await shot(page, 'accounts-en-light');
      await page.evaluate(() => (window.__login = window.__stub.defer('accounts_login')));
      await page.click('[data-ms-login]');
      await page.waitForSelector('[data-ms-cancel]');
      expectEq(await text(page, '[data-ms-login]'), 'Waiting for sign-in in the browser…', 'waiting');
      expectTrue(await page.isDisabled('[data-ms-login]'), 'one sign-in at a time');
      await shot(page, 'accounts-waiting-en-light');
      const args = (await page.calls('accounts_login'))[0].args;
      expectEq([args.page.lang, args.page.close], ['en-US', 'You can close this tab'], 'page texts in the language');
      await page.click('[data-ms-cancel]');
      await page.evaluate(() => window.__login.reject(new Error('Вход отменён.')));
      await page.waitForSelector('[data-ms-cancel]', { state: 'detached' });
      expectEq(await count(page, '[data-error]'), 0, 'a cancel is silent');
      expectEq((await page.calls('accounts_login_cancel')).length > 0, true, 'cancel sent');
      await page.evaluate(() => window.__stub.on('accounts_login', { error: 'На этом аккаунте нет Xbox-профиля' }));
      await page.click('[data-ms-login]');
      await page.waitForSelector('[data-error]');
      expectTrue(!/[а-яё]/i.test(await text(page, '[data-error]')), 'translated failure: ' + (await text(page, '[data-error]')));
      await page.click('[data-about]');
      await page.waitForSelector('#accounts-about');
      expectEq(await texts(page, '#accounts-about strong'), ['We never see your password', 'Your skin and servers', 'Several accounts'], 'about points');
      expectTrue(!(await text(page, '#accounts-about')).includes('Windows'), 'no Windows in the account texts');
      await shot(page, 'accounts-about-en-light');
      await page.keyboard.press('Escape');
      await page.waitForSelector('#accounts-about', { state: 'detached' });
      expectEq(page.errors, [], 'page errors');
      await page.context().close();
    }
  ],
  [
    'accounts: Ely.by asks for the one-time code, sends it, then empties the form',
    async () => {
      const page = await accounts({ accounts_ely_login: { error: 'ELY_TWO_FACTOR' } });
      await page.click('[data-method=ely]');
      expectTrue(await page.isDisabled('[data-ely-submit]'), 'empty form');
      await page.fill('[data-ely-login]', 'elyfox@example.org');
      await page.fill('[data-ely-password]', 'hunter2');
      await page.press('[data-ely-password]', 'Enter');
      await page.waitForSelector('[data-ely-code]');
      expectEq(await text(page, '[data-error]'), 'У аккаунта включена двухфакторка — введи код из приложения.', 'needs the code');
      expectEq([await page.inputValue('[data-ely-login]'), await page.inputValue('[data-ely-password]')], ['elyfox@example.org', 'hunter2'], 'kept');
      await shot(page, 'accounts-ely-code-ru');
      await page.evaluate((ely) => window.__stub.on('accounts_ely_login', () => (window.__stub.on('accounts_list', [ely]), { uuid: ely.uuid, name: ely.name })), ELY);
      await page.fill('[data-ely-code]', '123456');
      await page.click('[data-ely-submit]');
      await page.waitForSelector(`[data-row="acc:${ELY.uuid}"]`);
      expectEq(
        (await page.calls('accounts_ely_login')).map((c) => c.args),
        [
          { username: 'elyfox@example.org', password: 'hunter2', totp: null },
          { username: 'elyfox@example.org', password: 'hunter2', totp: '123456' }
        ],
        'code sent the second time'
      );
      expectEq([await count(page, '[data-ely-code]'), await page.inputValue('[data-ely-login]'), await count(page, '[data-error]')], [0, '', 0], 'form emptied');
      await page.context().close();
    }
  ],
  [
    'accounts: "not sure" stays on a reserved nick and goes home with a free one',
    async () => {
      const page = await accounts({}, { locale: 'en-US' });
      await page.click('[data-method=unsure]');
      expectEq(await texts(page, '[role=tab] .label'), ['Not sure'], 'only its own tab');
      await page.fill('[data-nick]', 'k7kok7');
      await page.click('[data-play-nick]');
      await page.waitForSelector('[data-error]');
      expectEq(await text(page, '[data-error]'), 'This nick is taken — pick another one.', 'reserved');
      await shot(page, 'accounts-unsure-en');
      await page.fill('[data-nick]', 'Sunny_Otter');
      await page.click('[data-play-nick]');
      await page.waitForURL(server.url + '/');
      expectEq(await stored(page), { ...EMPTY, nicks: ['Sunny_Otter'], selectedNick: 'Sunny_Otter' }, 'saved and chosen');
      await page.context().close();
    }
  ],
  [
    'export: defaults tick the back end\'s folders; a child picked alone shows partial; all of them send the folder',
    async () => {
      const page = await panel('export', { pack_export_overview: OVERVIEW, pack_export_cancel: null });
      await page.waitForSelector('[data-export-tree]');
      expectEq(await text(page, '#export-panel h2'), 'Поделиться «Летние приключения»', 'title');
      const states = () => page.evaluate(() => [...document.querySelectorAll('[data-export-tree] > .node > .line [role=checkbox]')].map((b) => b.dataset.pick + ':' + b.getAttribute('aria-checked')));
      expectEq(await states(), ['config:true', 'logs:false', 'mods:true', 'saves:false', 'options.txt:true'], 'defaults');
      expectEq(await page.inputValue('[data-export-name]'), 'Летние приключения', 'name from the label');
      expectTrue(await page.isDisabled('[data-chev="options.txt"]'), 'a file does not open');
      await page.click('[data-chev="mods"]');
      await page.click('[data-pick="mods/iris-1.7.0.jar"]');
      expectEq((await states())[2], 'mods:mixed', 'partial');
      expectEq(await text(page, '[data-export-size]'), 'Выбрано: 1,0 МБ', 'selected size');
      await shot(page, 'export-ru');
      await page.click('[data-pick="mods/iris-1.7.0.jar"]');
      await page.click('[data-pick="logs"]');
      await page.click('[data-pick="logs"]');
      await page.fill('[data-export-name]', '   ');
      expectTrue(await page.isDisabled('[data-export-run]'), 'a blank name stops a friend\'s pack');
      await page.click('[data-target=server]');
      expectTrue(!(await page.isDisabled('[data-export-run]')), 'but not a server pack');
      expectTrue((await text(page, '[data-export-pixel=server]')).includes('Поставь на сервер Fabric 0.15.11 для Minecraft 1.20.1'), 'how-to');
      await page.click('[data-target=mrpack]');
      await page.fill('[data-export-name]', ' Лето ');
      await page.evaluate(() => (window.__run = window.__stub.defer('pack_export_run')));
      await page.click('[data-export-run]');
      await page.waitForSelector('[data-export-progress]');
      expectEq(await text(page, '[data-export-progress] .ptext'), 'Выгружаю…', 'no line yet');
      expectEq((await page.calls('pack_export_run'))[0].args, {
        rowId: 'c1',
        settings: { name: 'Лето', version: '1.0.0', selected: ['config', 'mods', 'options.txt'], target: 'mrpack', serverFormat: 'zip', includeIcon: true }
      }, 'run args');
      await page.evaluate(() => window.__stub.emit('console-progress', { phase: 'export', key: 'progress.exportHashing', params: { done: 1, total: 4 }, done: 1, total: 4, variant: 'determinate', bytes: 0 }));
      await page.waitForFunction(() => document.querySelector('[data-export-progress] .bar')?.style.width === '25%');
      expectTrue(await page.isDisabled('[data-target=server]'), 'tabs locked while running');
      await shot(page, 'export-running-ru');
      // Cancel: the form comes back as it was, with no error.
      await page.click('[data-export-cancel]');
      await page.evaluate(() => window.__run.reject(new Error('Отменено')));
      await page.waitForSelector('[data-export-run]');
      expectEq([await count(page, '[data-export-error]'), await page.inputValue('[data-export-name]')], [0, ' Лето '], 'quiet cancel');
      expectEq((await page.calls('pack_export_cancel')).length > 0, true, 'cancel sent');
      // The next run ends with the friend's report.
      await page.evaluate(() =>
        window.__stub
          .on('pack_export_run', { path: '/home/p/Загрузки/Лето-1.0.0.mrpack', fileName: 'Лето-1.0.0.mrpack', target: 'mrpack', linked: 2, embedded: 4, skipped: 1, mods: 3, clientOnly: 0, offline: true, minecraft: '1.20.1', loader: 'fabric', loaderVersion: '0.15.11' })
          .on('pack_export_reveal', null)
      );
      await page.click('[data-export-run]');
      await page.waitForSelector('[data-export-done=mrpack]');
      const done = await texts(page, '[data-export-done] p');
      expectEq(done.length, 4, 'done, stats, offline, skipped');
      expectTrue(done[0].includes('«Лето-1.0.0.mrpack»') && done[1] === 'Ссылками на Modrinth: 2, внутри файла: 4.', 'report');
      await page.click('[data-export-reveal]');
      expectEq((await page.calls('pack_export_reveal'))[0].args, { path: '/home/p/Загрузки/Лето-1.0.0.mrpack' }, 'reveal');
      await shot(page, 'export-done-ru');
      await page.click('[data-export-close]');
      await page.waitForSelector('#export-panel', { state: 'detached' });
      expectEq(page.errors, [], 'page errors');
      await page.context().close();
    }
  ],
  [
    'export: saved choices come back; a vanilla instance saved for a server opens for a friend',
    async () => {
      const saved = { name: 'Server pack', version: '2.0', selected: ['mods/my-own-mod.jar'], target: 'server', serverFormat: 'folder', includeIcon: false };
      let page = await panel('export', { pack_export_overview: { ...OVERVIEW, saved } }, { locale: 'en-US', colorScheme: 'light' });
      await page.waitForSelector('[data-export-pixel=server]');
      expectEq(await page.getAttribute('[data-format=folder]', 'aria-checked'), 'true', 'folder format');
      await shot(page, 'export-server-en-light');
      await page.click('[data-target=mrpack]');
      await page.waitForSelector('[data-export-tree]');
      expectEq(await page.getAttribute('[data-pick=mods]', 'aria-checked'), 'mixed', 'one saved child: partial');
      expectEq([await page.inputValue('[data-export-name]'), await page.inputValue('[data-export-version]')], ['Server pack', '2.0'], 'saved fields');
      await page.evaluate(() => window.__stub.on('pack_export_run', { error: 'Выгрузка уже идёт — подожди, пока закончится' }));
      await page.click('[data-export-run]');
      await page.waitForSelector('[data-export-error]');
      expectTrue(!/[а-яё]/i.test(await text(page, '[data-export-error]')), 'busy text translated');
      await shot(page, 'export-en-light');
      await page.evaluate(() =>
        window.__stub.on('pack_export_run', { path: '/home/p/Server pack', fileName: 'Server pack', target: 'server', linked: 0, embedded: 0, skipped: 0, mods: 2, clientOnly: 1, offline: false, minecraft: '1.20.1', loader: 'neoforge', loaderVersion: '' })
      );
      await page.click('[data-target=server]');
      await page.click('[data-export-run]');
      await page.waitForSelector('[data-export-done=server]');
      expectEq(
        await texts(page, '[data-export-done] p'),
        [
          'Done! Saved “Server pack”, mods for the server: 2.',
          "Player-only mods: 1 — I didn't put them on the server.",
          'Install NeoForge for Minecraft 1.20.1 on the server, then put the mods and config folders next to the server file — where server.properties is — and restart it 🐾'
        ],
        'server report with the loader of the report'
      );
      expectEq((await page.calls('pack_export_run')).at(-1).args.settings.serverFormat, 'folder', 'saved format sent');
      await shot(page, 'export-done-server-en-light');
      await page.context().close();
      page = await panel('export', { pack_export_overview: { ...OVERVIEW, loader: '', loaderVersion: '', tree: [], saved } });
      await page.waitForSelector('[data-export-pixel=empty]');
      expectEq(await page.getAttribute('[data-target=mrpack]', 'aria-selected'), 'true', 'friend tab');
      await page.click('[data-target=server]');
      expectEq(await text(page, '[data-export-pixel=vanilla]'), 'В этой сборке нет модов — серверу хватит обычного Minecraft 1.20.1, выгружать ничего не нужно 🐾', 'vanilla');
      expectTrue(await page.isDisabled('[data-export-run]'), 'nothing to run');
      await page.context().close();
    }
  ],
  [
    'transfer: hints and warnings follow the preview; the run shows its progress and the backup',
    async () => {
      const page = await panel('transfer', { transfer_preview: PREVIEW });
      expectEq(await text(page, '[data-transfer-source]'), 'Выбери сборку', 'placeholder');
      await page.click('[data-transfer-source]');
      expectEq(await texts(page, '[role=option]'), ['Minecraft 1.21', 'Хардкор с друзьями'], 'others, newest first');
      await page.click('[role=option]:has-text("Хардкор с друзьями")');
      await page.waitForSelector('[data-transfer-parts]');
      expectEq((await page.calls('transfer_preview'))[0].args, { fromRow: 'c2', toRow: 'c1' }, 'preview args');
      const hint = (part) => text(page, `label:has([data-part=${part}]) .hint`);
      expectEq(await hint('servers'), 'в той сборке этого нет', 'no new servers');
      expectTrue(await page.isDisabled('[data-part=servers]'), 'servers off');
      expectEq(await hint('resourcepacks'), 'там: 3', 'packs there');
      expectEq(await texts(page, '[data-transfer-warnings] li'), ['Клавиши и мышь в этой сборке заменятся, остальные настройки останутся.'], 'controls only');
      await page.click('label:has([data-part=options])');
      await page.click('label:has([data-part=worlds])');
      await page.waitForFunction(() => document.querySelectorAll('[data-transfer-warnings] li').length === 2);
      expectEq(
        await texts(page, '[data-transfer-warnings] li'),
        ['Все настройки игры в этой сборке заменятся настройками из той.', 'Миры добавятся рядом с твоими. Совпадающие по имени получат номер: 1.'],
        'one settings warning'
      );
      await shot(page, 'transfer-ru');
      await page.evaluate(() => (window.__run = window.__stub.defer('transfer_run')));
      await page.click('[data-transfer-run]');
      await page.waitForSelector('[data-transfer-progress]');
      await page.evaluate(() => window.__stub.emit('transfer-progress', { done: 3, size: 8 }));
      await page.waitForFunction(() => document.querySelector('[data-transfer-progress] .pct')?.textContent === '38%');
      await shot(page, 'transfer-running-ru');
      expectEq((await page.calls('transfer_run'))[0].args.choice, { controls: true, options: true, optifine: false, resourcepacks: false, servers: false, worlds: true }, 'choice');
      await page.evaluate(() => window.__run.resolve({ files: 2, servers: 0, worlds: 2, backup: '/x/.vorn/backup/2026-01-01_10-00-00' }));
      await page.waitForSelector('[data-transfer-close]');
      expectEq(await text(page, '[data-transfer-bubble]'), 'Готово! Всё перенёс. Старые файлы лежат в папке .vorn/backup внутри сборки.', 'done with backup');
      expectEq(await text(page, '[data-transfer-close]'), 'Готово!', 'done button');
      await shot(page, 'transfer-done-ru');
      expectEq(page.errors, [], 'page errors');
      await page.context().close();
    }
  ],
  [
    'transfer: a cancel says "stopping" until the back end stops, then shows the cancellation; only the newest preview counts',
    async () => {
      const page = await panel('transfer', { transfer_cancel: null }, { locale: 'en-US', colorScheme: 'light' });
      await page.evaluate((p) => {
        window.__first = window.__stub.defer('transfer_preview');
        window.__preview = p;
      }, PREVIEW);
      await page.click('[data-transfer-source]');
      await page.click('[role=option]:has-text("Minecraft 1.21")');
      await page.waitForSelector('#transfer-panel :text("Loading…")');
      await page.evaluate(() => window.__stub.on('transfer_preview', { ...window.__preview, serversNew: 2 }));
      await page.click('[data-transfer-source]');
      await page.click('[role=option]:has-text("Хардкор с друзьями")');
      await page.waitForSelector('[data-transfer-parts]');
      await page.evaluate(() => window.__first.resolve({ ...window.__preview, serversNew: 0 }));
      // Both previews have their answers, the late one drawn if it were taken.
      await answered(page, 'transfer_preview', 2);
      expectEq(await page.isDisabled('[data-part=servers]'), false, 'the newest preview stays');
      await page.click('label:has([data-part=servers])');
      await page.waitForSelector('[data-transfer-warnings] li:has-text("duplicates won\'t double up: 2")');
      await page.evaluate(() => (window.__run = window.__stub.defer('transfer_run')));
      await page.click('[data-transfer-run]');
      await page.click('[data-transfer-cancel]');
      await page.waitForSelector('[data-transfer-progress] :text("Stopping…")');
      expectTrue(await page.isDisabled('[data-transfer-cancel]'), 'one cancel');
      await shot(page, 'transfer-cancelling-en-light');
      await page.evaluate(() => window.__run.reject(new Error('Отменено')));
      await page.waitForSelector('[data-transfer-error]');
      expectEq(await text(page, '[data-transfer-error]'), 'Cancelled', 'translated cancellation');
      expectEq(await count(page, '[data-transfer-parts]'), 1, 'the preview stays');
      await shot(page, 'transfer-en-light');
      await page.context().close();
    }
  ]
];

const ok = await run(tests);
await browser.close();
server.stop();
process.exit(ok ? 0 : 1);
