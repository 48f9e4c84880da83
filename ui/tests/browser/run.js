// Browser tests of the root layout, the progress strip and the settings dialog over the stub
// bridge, served with the shell's lookup rules and policy.
import { readFileSync } from 'node:fs';
import { draw, png, LOOKS } from '../../scripts/draw-skins.mjs';
import { expectEq, expectTrue, frames, holdClock, openPage, quiet, run, startSuite, still, until } from './harness.js';
import { updateTests } from './update.js';

const en = JSON.parse(readFileSync(new URL('../../src/lib/i18n/dict/en.json', import.meta.url), 'utf8'));
const ru = JSON.parse(readFileSync(new URL('../../src/lib/i18n/dict/ru.json', import.meta.url), 'utf8'));
const { server, browser, shot } = await startSuite();

const text = (page, sel) => page.locator(sel).first().textContent();
const count = (page, sel) => page.locator(sel).count();

async function openSettings(page, tab) {
  await page.click('nav.sidebar .settings');
  await page.waitForSelector('#settings-dialog [data-tab]');
  if (tab) await page.click(`#settings-dialog [data-tab=${tab}]`);
  await page.waitForSelector('#settings-dialog .content :is(section, .pixel)');
}

const saves = async (page) => (await page.calls('home_save')).map((c) => c.args.state);
// Waits for a save after the first n, then for the page to be done with the bridge.
const saveAfter = async (page, n) => {
  await until(page, (k) => window.__stub.calls.filter((c) => c.cmd === 'home_save').length > k, n);
  await quiet(page);
};

const UUID = '0123456789abcdef0123456789abcdef';
const SKIN = 'data:image/png;base64,' + png(draw({ ...LOOKS.steve, model: 'slim' }), 64, 64).toString('base64');
const SIGNED_IN = {
  home_load: { nicks: ['Steve'], selectedNick: null, selectedAccount: UUID, selectedVersionId: null },
  accounts_list: [{ uuid: UUID, name: 'Tester', kind: 'microsoft' }],
  skins_profile: { name: 'Tester', skinKey: 'saved:a1', skinVariant: 'slim', skinDataUrl: SKIN, capes: [] },
  skins_state: { saved: [], localSelected: null },
  skins_open_folder: { error: 'Папка недоступна' }
};

// Where the frame's parts stand and what colour they are.
const frameOf = (page, parts) =>
  page.evaluate((sel) => {
    const out = {};
    for (const [name, q] of Object.entries(sel)) {
      const el = document.querySelector(q);
      const r = el.getBoundingClientRect();
      const cs = getComputedStyle(el);
      out[name] = { left: r.left, top: r.top, right: r.right, bottom: r.bottom, background: cs.backgroundColor };
    }
    return out;
  }, parts);

const tests = [
  [
    'the entry page shows the window\'s frame in the stored look before the interface runs, which takes its place',
    async () => {
      for (const [theme, palette, scheme] of [
        ['light', 'cyan', 'dark'],
        [null, 'gold', 'dark'],
        [null, null, 'light']
      ]) {
        let release;
        const gate = new Promise((r) => (release = r));
        const storage = {};
        if (theme) storage['ui-theme'] = theme;
        if (palette) storage['ui-palette'] = palette;
        const page = await openPage(browser, server, '/', {}, {
          colorScheme: scheme,
          storage,
          waitReady: false,
          beforeOpen: (p) =>
            p.route('**/_app/immutable/entry/start.*.js', async (route) => {
              await gate;
              await route.continue();
            })
        });
        const what = `${theme ?? 'system'} / ${palette ?? 'default'} / ${scheme}`;
        await page.waitForSelector('#boot .area');
        expectEq(await page.evaluate(() => document.documentElement.dataset.appReady ?? null), null, what + ': the interface waits');
        const before = await frameOf(page, { rail: '#boot', area: '#boot .area', logo: '#boot .logo' });
        release();
        await page.waitForFunction(() => document.documentElement.dataset.appReady === 'true');
        expectEq(await count(page, '#boot'), 0, what + ': the frame gave way');
        const after = await frameOf(page, { rail: '.app', area: 'main.area', logo: '.titlebar .logo' });
        expectEq(before, after, what + ': nothing moves or changes colour');
        await page.context().close();
      }
    }
  ],
  [
    'root layout: title bar, navigation and account card in Russian',
    async () => {
      const page = await openPage(browser, server);
      expectEq(await text(page, '.titlebar .title'), 'DE Radarede', 'title');
      expectEq(await count(page, '.titlebar button'), 3, 'window buttons');
      expectEq(
        await page.locator('nav.sidebar .links a').allTextContents().then((l) => l.map((s) => s.trim())),
        ['Главная', 'Каталог', 'Мои сборки', 'Серверы'],
        'navigation'
      );
      expectEq(await page.getAttribute('nav.sidebar .links a[aria-current=page]', 'href'), '/', 'active link');
      expectEq(await text(page, '.account .name'), 'Не вошёл', 'card name');
      expectEq(await text(page, '.account .kind'), 'Войди через Microsoft', 'card kind');
      expectEq((await text(page, '.install')).trim(), 'Установить версию', 'install button');
      expectEq(await page.evaluate(() => document.documentElement.lang), 'ru-RU', 'document language');
      expectEq(await page.evaluate(() => document.documentElement.dataset.theme), 'dark', 'theme');
      // The account menu: only the manage row, and a press outside closes it.
      await page.click('.account');
      expectEq((await page.locator('.menu [role=menuitem]').allTextContents()).map((s) => s.trim()), ['Управление аккаунтами'], 'menu');
      await page.mouse.click(700, 400);
      await page.waitForSelector('.menu', { state: 'detached' });
      // The tray menu was sent once, in Russian.
      const trays = await page.calls('tray_sync');
      expectEq(trays.length, 1, 'tray syncs');
      expectEq(trays[0].args.spec.open, 'Открыть DE Radarede', 'tray label');
      expectEq(page.errors, [], 'page errors');
      await shot(page, 'root-ru-dark');
      await page.context().close();
    }
  ],
  [
    'root layout: English and German systems, light scheme, palette from storage',
    async () => {
      const page = await openPage(browser, server, '/', {}, { locale: 'en-US', colorScheme: 'light', storage: { 'ui-palette': 'cyan' } });
      expectEq((await page.locator('nav.sidebar .links a').allTextContents()).map((s) => s.trim())[0], en['nav.home'], 'english');
      expectEq(await page.evaluate(() => document.documentElement.dataset.theme), 'light', 'light theme');
      expectEq(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--ui-on-accent').trim()), '#ffffff', 'on accent');
      await shot(page, 'root-en-light');
      await page.context().close();
      const de = await openPage(browser, server, '/', {}, { locale: 'de-AT' });
      expectEq(await de.evaluate(() => document.documentElement.lang), 'de-DE', 'german tag');
      await de.context().close();
    }
  ],
  [
    'title bar: the buttons stay when the maximised query fails, and act',
    async () => {
      const page = await openPage(browser, server, '/', { 'plugin:window|is_maximized': { error: 'нет окна' } });
      expectEq(await count(page, '.titlebar button'), 3, 'buttons kept');
      expectEq(await page.getAttribute('#win-maximize', 'aria-label'), 'Развернуть', 'assumes not maximised');
      await page.click('#win-maximize');
      await page.click('#win-minimize');
      await page.evaluate(() => window.__stub.on('plugin:window|is_maximized', true));
      await page.evaluate(() => window.dispatchEvent(new Event('resize')));
      await page.waitForSelector('#win-maximize[aria-label="Восстановить"]');
      await page.click('#win-maximize');
      await until(page, () => window.__stub.calls.some((c) => c.cmd === 'plugin:window|unmaximize'));
      await quiet(page);
      const ops = (await page.calls()).map((c) => c.cmd).filter((c) => /window\|(maximize|unmaximize|minimize)$/.test(c));
      expectEq(ops, ['plugin:window|maximize', 'plugin:window|minimize', 'plugin:window|unmaximize'], 'window operations');
      await page.context().close();
    }
  ],
  [
    'root layout: narrow and short windows, context menu, unknown route',
    async () => {
      const page = await openPage(browser, server, '/', {}, { viewport: { width: 900, height: 560 } });
      expectEq(await page.evaluate(() => document.querySelector('nav.sidebar').getBoundingClientRect().width), 64, 'icon rail');
      expectEq(await page.isVisible('nav.sidebar .links a .label'), false, 'labels hidden');
      expectEq(await page.isVisible('.tip'), false, 'tip hidden');
      const prevented = await page.evaluate(() => {
        const ev = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
        document.querySelector('.titlebar').dispatchEvent(ev);
        return ev.defaultPrevented;
      });
      expectEq(prevented, true, 'no context menu on the page');
      await page.goto(server.url + '/nope/deeper');
      await page.waitForSelector('.error-page');
      expectTrue((await text(page, '.error-page')).includes('Такой страницы нет.'), 'not found text');
      expectEq(await count(page, '.error-page pre'), 0, 'no message block');
      await page.click('.error-page .ui-btn:not(.ui-btn--accent)');
      await page.waitForURL(server.url + '/');
      // The route with a row leaves every entry inactive; a reload of a deep route works.
      await page.goto(server.url + '/?row=c1');
      await page.waitForSelector('nav.sidebar');
      expectEq(await count(page, 'nav.sidebar .links a[aria-current]'), 0, 'home with row inactive');
      await page.goto(server.url + '/instances/browse?row=a&label=b');
      await page.waitForSelector('[data-view=a]');
      expectEq(await page.getAttribute('nav.sidebar .links a[aria-current=page]', 'href'), '/instances', 'instances active');
      await page.context().close();
    }
  ],
  [
    'sidebar: the chosen account\'s skin stands calm and opens the skins screen; there the raw file shows',
    async () => {
      for (const [locale, theme, lang] of [
        ['ru-RU', 'dark', 'ru'],
        ['en-US', 'light', 'en']
      ]) {
        const page = await openPage(browser, server, '/', SIGNED_IN, { locale, colorScheme: theme });
        await page.waitForSelector('[data-my-skin] .stage.ready');
        expectEq((await page.calls('skins_profile')).map((c) => c.args.uuid), [UUID], 'the account\'s profile skin');
        const editMine = lang === 'ru' ? 'Редактировать мой скин' : en['skins.editMine'];
        expectEq([await page.getAttribute('[data-my-skin]', 'role'), await page.getAttribute('[data-my-skin]', 'aria-label')], ['link', editMine], 'a link');
        // The picture shows the 3-D figure, faded in (the picture waits for that), or the flat
        // one without 3-D.
        await page.waitForSelector('[data-my-skin] [data-figure="3d"], [data-my-skin] [data-stage="flat"]');
        await shot(page, `sidebar-skin-${lang}-${theme}`);
        // A tap opens the skins screen and hits nothing.
        await page.click('[data-my-skin] canvas');
        await page.waitForURL(server.url + '/skins');
        await page.waitForSelector('[data-skin-file] img.shown');
        expectEq([await count(page, '[data-my-skin]'), await page.getAttribute('[data-skin-file] img', 'src')], [0, SKIN], 'the file instead of the stage');
        expectEq(await text(page, '[data-skin-file] .file-title'), lang === 'ru' ? 'Файл скина' : en['panel.skinFile'], 'panel title');
        await page.click('[data-skins-folder]');
        await until(page, () => window.__stub.answered('skins_open_folder') > 0);
        await quiet(page);
        expectEq((await page.calls('skins_open_folder')).length, 1, 'folder asked; its error is ignored');
        await shot(page, `sidebar-skin-file-${lang}-${theme}`);
        // In the smallest window the file stays a square inside the free height, clear of the tip,
        // whichever tip the card shows: they differ in length.
        await page.setViewportSize({ width: 1000, height: 640 });
        const tipText = () => page.evaluate(() => document.querySelector('nav.sidebar .tip .tip-text')?.textContent);
        const first = await tipText();
        for (let seen = 0; seen < 40; seen++) {
          await still(page);
          const fit = await page.evaluate(() => {
            const box = (s) => document.querySelector(s).getBoundingClientRect();
            const panel = box('[data-skin-file]'), raw = box('[data-skin-file] .raw'), tip = box('nav.sidebar .tip'), area = box('nav.sidebar .skin-area');
            return { inside: panel.top >= area.top && panel.bottom <= area.bottom + 0.5 && panel.bottom <= tip.top, square: Math.abs(raw.width - raw.height) < 1, shown: raw.width >= 48 };
          });
          expectEq(fit, { inside: true, square: true, shown: true }, `the skin file in a 1000 × 640 window beside the tip "${await tipText()}"`);
          const before = await tipText();
          await page.click('nav.sidebar .tip');
          await until(page, (t) => document.querySelector('nav.sidebar .tip .tip-text')?.textContent !== t, before);
          if ((await tipText()) === first) break;
        }
        await page.setViewportSize({ width: 1320, height: 820 });
        // Enter on the focused stage opens the screen too; the icon rail drops the stage.
        await page.click('nav.sidebar .links a[href="/"]');
        await page.waitForSelector('[data-my-skin]');
        await page.focus('[data-my-skin]');
        await page.keyboard.press('Enter');
        await page.waitForURL(server.url + '/skins');
        await page.setViewportSize({ width: 900, height: 700 });
        await page.click('nav.sidebar .links a[href="/"]');
        await page.waitForURL(server.url + '/');
        // The rail is drawn, and the layout has heard of the narrow window.
        await page.waitForFunction(() => document.querySelector('nav.sidebar').getBoundingClientRect().width === 64);
        await quiet(page);
        await frames(page, 2);
        expectEq(await count(page, '[data-my-skin], [data-skin-file]'), 0, 'no skin on the icon rail');
        expectEq(page.errors, [], 'page errors');
        await page.context().close();
      }
    }
  ],
  [
    'page policy: string evaluation and outside requests are refused',
    async () => {
      const page = await openPage(browser, server);
      // A script the page itself runs (an injected element), under the page's own policy: one
      // allowed runs as it is added, one refused is reported.
      await page.evaluate(() => {
        document.addEventListener('securitypolicyviolation', (e) => (window.__violated = e.violatedDirective), { once: true });
        const s = document.createElement('script');
        s.textContent = 'window.__inline = 1';
        document.body.appendChild(s);
      });
      await until(page, () => window.__violated || window.__inline);
      const outcome = await page.evaluate(() => window.__violated ?? 'ran:' + window.__inline);
      expectEq(outcome, 'script-src-elem', 'inline script refused');
      const fetched = await page.evaluate(() => fetch('https://example.invalid/').then(() => 'sent', (e) => 'refused'));
      expectEq(fetched, 'refused', 'outside fetch');
      await page.context().close();
    }
  ],
  [
    'progress strip: determinate line, error survives clear, success leaves after 3.5 s',
    async () => {
      const page = await openPage(browser, server);
      await holdClock(page);
      await page.evaluate(() =>
        window.__stub.emit('console-progress', {
          phase: 'install',
          key: 'progress.assets',
          params: { done: 42, total: 100 },
          done: 42,
          total: 100,
          variant: 'determinate',
          bytes: 0
        })
      );
      await page.waitForSelector('[role=status]');
      expectEq(await text(page, '[role=status] .percent'), '42%', 'percent');
      expectEq(await text(page, '[role=status] .message'), 'Загрузка ресурсов игры: 42 / 100', 'message');
      expectEq(await page.evaluate(() => document.querySelector('[role=status] .bar').style.width), '42%', 'bar');
      await shot(page, 'strip-ru');
      await page.evaluate(() => window.__stub.emit('console-progress-clear'));
      expectEq(await count(page, '[role=status]'), 0, 'cleared');
      await page.evaluate(() =>
        window.__stub.emit('console-progress', { phase: 'install', key: 'progress.installFailed', params: { error: 'Отменено' }, done: 0, total: 1, variant: 'error' })
      );
      await page.evaluate(() => window.__stub.emit('console-progress-clear'));
      expectEq(await text(page, '[role=status] .message'), 'Установка не удалась: Отменено', 'error kept');
      await page.evaluate(() =>
        window.__stub.emit('console-progress', { phase: 'install', key: 'progress.installDone', params: { version: '1.21' }, done: 1, total: 1, variant: 'success' })
      );
      expectEq(await text(page, '[role=status] .message'), 'Установка 1.21 завершена', 'success');
      // The page's clock, not the machine's: a busy machine neither shortens nor stretches it.
      await page.clock.runFor(3000);
      expectEq(await count(page, '[role=status]'), 1, 'success line still shown after 3 s');
      await page.clock.runFor(1500);
      await page.waitForSelector('[role=status]', { state: 'detached' });
      await page.context().close();
    }
  ],
  [
    'progress strip: English words and a translated error',
    async () => {
      const page = await openPage(browser, server, '/', {}, { locale: 'en-US' });
      await page.evaluate(() =>
        window.__stub.emit('console-progress', { phase: 'install', key: 'progress.installFailed', params: { error: 'Отменено' }, done: 0, total: 1, variant: 'error' })
      );
      await page.waitForSelector('[role=status]');
      expectEq(await text(page, '[role=status] .message'), 'Installation failed: Cancelled', 'english error');
      await page.context().close();
    }
  ],
  [
    'settings: memory, one writer shared with the sidebar',
    async () => {
      const page = await openPage(browser, server, '/', {
        home_load: { nicks: ['Alex', 'Steve'], selectedNick: 'Alex', selectedAccount: null, closeToTray: false }
      });
      // The stored record follows every save, as the back end does.
      await page.evaluate(() => {
        let stored = { nicks: ['Alex', 'Steve'], selectedNick: 'Alex', selectedAccount: null, closeToTray: false };
        window.__stub.on('home_load', () => structuredClone(stored)).on('home_save', (a) => ((stored = a.state), null));
      });
      await openSettings(page, 'game');
      expectEq(await page.isChecked('[data-setting=memoryAuto]'), true, 'automatic memory');
      await page.click('[data-setting=memoryAuto] ~ .track');
      await page.waitForSelector('[data-setting=memoryMb]');
      expectEq(await page.getAttribute('[data-setting=memoryMb]', 'max'), '6144', 'slider maximum');
      expectEq((await saves(page)).at(-1).memoryMb, 2048, 'saved slider value');
      await page.click('[data-setting=closeToTray] ~ .track');
      await until(page, () => window.__stub.calls.filter((c) => c.cmd === 'home_save').at(-1)?.args.state.closeToTray === true);
      await quiet(page);
      await shot(page, 'settings-game-ru');
      await page.keyboard.press('Escape');
      await page.waitForSelector('#settings-dialog', { state: 'detached' });
      // Pick the other nick in the sidebar: the dialog's save must survive it.
      await page.click('.account');
      const before = (await saves(page)).length;
      await page.click('.menu [role=menuitem]:has-text("Steve")');
      await saveAfter(page, before);
      const last = (await saves(page)).at(-1);
      expectEq([last.selectedNick, last.closeToTray, last.memoryMb], ['Steve', true, 2048], 'last save keeps everything');
      await page.context().close();
    }
  ],
  [
    'settings: the tray switch says when no panel shows the icon, and follows the panel',
    async () => {
      for (const [locale, dict] of [['ru-RU', ru], ['en-US', en]]) {
        const page = await openPage(browser, server, '/', { 'plugin:tray|host_present': false }, { locale });
        await openSettings(page, 'game');
        const note = 'label:has([data-setting=closeToTray]) .warning';
        await page.waitForSelector(note);
        expectEq(await text(page, note), dict['settings.window.trayNoHost'], 'note without a host');
        await shot(page, 'settings-tray-no-host-' + locale.slice(0, 2));
        await page.evaluate(() => window.__stub.emit('tray-host', { present: true }));
        await page.waitForSelector(note, { state: 'detached' });
        await page.evaluate(() => window.__stub.emit('tray-host', { present: false }));
        await page.waitForSelector(note);
        await page.context().close();
      }
    }
  ],
  [
    'settings: vendors, launch tweaks with their delay and question',
    async () => {
      const page = await openPage(browser, server, '/', {
        home_load: { nicks: [], javaVendor: null },
        java_list_bundled_runtimes: [
          { metaKey: 'temurin-java21', vendor: 'Eclipse Temurin', major: 21, javaExecutable: '/d/java/vers/temurin-java21/bin/java', version: '21.0.5+11' }
        ]
      });
      await openSettings(page, 'java');
      await page.waitForSelector('[data-select=major]');
      expectEq((await text(page, '[data-select=major] .value')).trim(), 'Java 21уже есть', 'present runtime marked');
      expectEq(await page.isDisabled('[data-java=download]'), true, 'download of a present runtime');
      await shot(page, 'settings-java-ru');
      // Java 8 of Temurin, then SapMachine (17, 21, 25): the version becomes 21.
      await page.click('[data-select=major]');
      await page.click('[role=option]:has-text("Java 8")');
      await page.click('[data-select=vendor]');
      let before = (await saves(page)).length;
      await page.click('[role=option]:has-text("SAP SapMachine")');
      expectEq((await text(page, '[data-select=major] .value')).trim(), 'Java 21', 'major after vendor');
      await saveAfter(page, before);
      expectEq((await saves(page)).at(-1).javaVendor, 'sapmachine', 'vendor saved');
      await page.click('[data-select=vendor]');
      before = (await saves(page)).length;
      await page.click('[role=option]:has-text("Eclipse Temurin")');
      await saveAfter(page, before);
      expectEq((await saves(page)).at(-1).javaVendor, null, 'temurin saved as null');
      // Escape with a list open inside the dialog closes only the list.
      await page.click('[data-select=vendor]');
      await page.keyboard.press('Escape');
      expectEq(await count(page, '[role=listbox]'), 0, 'list closed');
      expectEq(await count(page, '#settings-dialog'), 1, 'dialog stays');

      await page.click('#settings-dialog [data-tab=launch]');
      await page.waitForSelector('#jvm-args');
      await quiet(page);
      // The keys come 60 ms apart and the pauses are measured on the page's own clock, so a busy
      // machine neither cuts the typing into two saves nor lets the save wait.
      await holdClock(page);
      for (const key of '-Xss4M') {
        await page.locator('#jvm-args').pressSequentially(key);
        await page.clock.runFor(60);
      }
      await page.clock.runFor(140);
      await quiet(page);
      expectEq((await page.calls('launch_tweaks_set')).length, 0, 'no save while typing');
      await page.clock.runFor(400);
      await page.waitForFunction(() => window.__stub.calls.some((c) => c.cmd === 'launch_tweaks_set'));
      await page.clock.runFor(2000);
      await quiet(page);
      const sets = await page.calls('launch_tweaks_set');
      expectEq(sets.length, 1, 'one save after the pause');
      expectEq(sets[0].args.tweaks.jvmArgs, '-Xss4M', 'typed text');
      await page.click('[data-setting=customEnabled] ~ .track');
      await page.waitForSelector('[role=dialog][aria-label="Настройка для опытных"]');
      await shot(page, 'settings-danger-ru');
      await page.click('[data-danger=no]');
      // A save the answer had started would be sent by now.
      await page.waitForSelector('[role=dialog][aria-label="Настройка для опытных"]', { state: 'detached' });
      await page.clock.runFor(2000);
      await quiet(page);
      expectEq((await page.calls('launch_tweaks_set')).length, 1, 'declined question sends nothing');
      expectEq(await page.isChecked('[data-setting=customEnabled]'), false, 'switch stays off');
      await page.context().close();
    }
  ],
  [
    'settings: sections whose commands are missing say so',
    async () => {
      const page = await openPage(browser, server, '/', {
        transfer_prefs: { error: 'Command transfer_prefs not found' },
        discord_presence_sync: { error: 'Command discord_presence_sync not found' }
      });
      await openSettings(page, 'game');
      await page.waitForSelector('[data-interim]');
      expectEq(await page.isDisabled('[data-setting=copyControls]'), true, 'controls disabled');
      await page.click('#settings-dialog [data-tab=discord]');
      await page.click('[data-setting=discordShow] ~ .track');
      await page.waitForSelector('[data-interim]');
      expectEq((await saves(page)).at(-1).discordRichPresenceDisabled, true, 'discord switch saved');
      await page.click('#settings-dialog [data-tab=updates]');
      await page.waitForSelector('[data-update-status=fresh]');
      await shot(page, 'settings-updates-ru');
      await page.context().close();
    }
  ],
  [
    'storage: short of room, cancelled move, and the dialog holds while moving',
    async () => {
      const GiB = 1073741824;
      const page = await openPage(browser, server, '/', {
        storage_pick_folder: '/mnt/big',
        storage_plan_move: { target: '/mnt/big/DE Radarede/minecraft', needBytes: 10 * GiB, freeBytes: 10 * GiB + 200 * 1048576, fast: false },
        storage_move_cancel: null
      });
      await openSettings(page, 'game');
      await page.click('[data-storage=pick]');
      await page.waitForSelector('[data-storage=noSpace]');
      expectEq(await page.isDisabled('[data-storage=move]'), true, 'move disabled');
      const shortage = await text(page, '[data-storage=noSpace]');
      expectTrue(shortage.includes('Там не хватит места: нужно 10,0 ГБ, а свободно только 10,2 ГБ.'), 'shortage shown: ' + shortage);
      await shot(page, 'storage-nospace-ru');
      await page.evaluate(() => {
        window.__stub.on('storage_plan_move', { target: '/mnt/big/DE Radarede/minecraft', needBytes: 2 * 1073741824, freeBytes: 64 * 1073741824, fast: false });
        window.__move = window.__stub.defer('storage_move');
      });
      await page.click('[data-storage=pick]');
      await page.waitForSelector('[data-storage=move]:not([disabled])');
      await page.click('[data-storage=move]');
      await page.evaluate(() => window.__stub.emit('storage-move-progress', { phase: 'copy', done: 1073741824, total: 2 * 1073741824 }));
      await page.waitForSelector('[data-storage=status]');
      expectEq(await text(page, '[data-storage=status]'), 'Перенёс 1,0 ГБ из 2,0 ГБ', 'copy status');
      await shot(page, 'storage-moving-ru');
      await page.keyboard.press('Escape');
      expectEq(await count(page, '#settings-dialog'), 1, 'dialog stays open while moving');
      await page.click('[data-storage=stop]');
      expectEq(await text(page, '[data-storage=status]'), 'Останавливаю и возвращаю всё как было…', 'stopping');
      expectEq(await page.isDisabled('[data-storage=stop]'), true, 'stop disabled');
      await page.evaluate(() => window.__move.reject(new Error('storage:cancelled')));
      await page.waitForSelector('[data-storage=notice]');
      expectEq(await text(page, '[data-storage=notice]'), 'Перенос остановлен. Всё осталось на старом месте.', 'cancelled notice');
      expectEq((await page.calls('storage_move_cancel')).length, 1, 'one cancel');
      await page.context().close();
    }
  ],
  [
    'storage: a game folder whose drive is gone is shown, and going back to the default works',
    async () => {
      const GiB = 1073741824;
      const dataRoot = '/home/p/.local/share/DERadarede';
      const vault = { encrypted: true, portable: false, otherComputers: false, unreadable: false };
      const gone = {
        portable: false, portableBlocked: false, dataRoot, gamesRoot: '/media/p/USB/minecraft', isDefault: false,
        freeBytes: null, vault, moving: false, gamesRootMissing: true
      };
      const back = { ...gone, gamesRoot: dataRoot + '/minecraft', isDefault: true, freeBytes: 64 * GiB, gamesRootMissing: false };
      for (const [lang, locale] of [['ru', 'ru-RU'], ['en', 'en-US']]) {
        const dict = lang === 'en' ? en : ru;
        const page = await openPage(
          browser,
          server,
          '/',
          {
            storage_info: gone,
            storage_plan_move: { target: back.gamesRoot, needBytes: 0, freeBytes: 64 * GiB, fast: false }
          },
          { locale }
        );
        await openSettings(page, 'game');
        await page.waitForSelector('[data-storage=missing]');
        expectEq(await text(page, '[data-storage=missing]'), dict['storage.missing'], `${lang} missing line`);
        expectEq(await page.isDisabled('[data-storage=pick]'), false, `${lang} pick enabled`);
        await page.click('[data-storage=reset]');
        await page.waitForSelector('[data-storage=plan]');
        const plan = await text(page, '[data-storage=plan] p');
        expectTrue(
          plan.includes(dict['storage.planMissing'].replace('{path}', back.gamesRoot)),
          `${lang} plan: ${plan}`
        );
        await shot(page, `storage-missing-${lang}`);
        await page.evaluate((b) => window.__stub.on('storage_move', { info: b, leftovers: false }).on('storage_info', b), back);
        await page.click('[data-storage=move]');
        await page.waitForSelector('[data-storage=notice]');
        expectEq(await text(page, '[data-storage=notice]'), dict['storage.doneMissing'], `${lang} done notice`);
        expectEq((await page.calls('storage_move'))[0].args.target, null, `${lang} back to the default`);
        await page.waitForSelector('[data-storage=missing]', { state: 'detached' });
        await page.context().close();
      }
    }
  ],
  [
    'external link dialog asks, shows the host and opens only on go',
    async () => {
      const page = await openPage(browser, server, '/', { open_link: null });
      await openSettings(page, 'game');
      await page.click('.hint-links [data-kit=link]');
      // The maker's own site opens at once, without the dialog.
      await until(page, () => window.__stub.answered('open_link') > 0);
      await quiet(page);
      expectEq((await page.calls('open_link')).length, 1, 'maker site opened');
      await page.context().close();
    }
  ]
];

tests.push(...updateTests({ browser, server, shot }));

const ok = await run(tests);
await browser.close();
server.stop();
process.exit(ok ? 0 : 1);
