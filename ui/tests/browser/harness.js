// The browser tests' frame: Debian's Chromium through playwright-core, the interface served by
// ui_asset_server (the shell's own table, lookup rules and policy), the stub bridge on the
// shell's global. Never downloads a browser.
import { spawn } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const stubSource = readFileSync(fileURLToPath(new URL('../stub-bridge.js', import.meta.url)), 'utf8').replace(
  /^export .*$/m,
  ''
);

// What a fresh launcher answers; a test overrides any of it.
export const DEFAULTS = {
  'plugin:window|is_maximized': false,
  'plugin:window|minimize': null,
  'plugin:window|maximize': null,
  'plugin:window|unmaximize': null,
  'plugin:window|close': null,
  'plugin:window|start_dragging': null,
  'plugin:tray|host_present': true,
  launcher_log_ui: null,
  tray_sync: null,
  home_load: { nicks: [], selectedNick: null, selectedAccount: null, selectedVersionId: null },
  home_save: null,
  accounts_list: [],
  instances_list: { rows: [], categories: [] },
  instances_backfill_icons: 0,
  system_memory_mb: 8192,
  storage_info: {
    portable: false,
    portableBlocked: false,
    dataRoot: '/home/p/.local/share/DERadarede',
    gamesRoot: '/home/p/.local/share/DERadarede/minecraft',
    isDefault: true,
    freeBytes: 64 * 1073741824,
    moving: false,
    vault: { encrypted: true, portable: false, otherComputers: false, unreadable: false }
  },
  java_list_bundled_runtimes: [],
  java_list_vendors: [
    { id: 'temurin', name: 'Eclipse Temurin', majors: [8, 11, 17, 21, 25] },
    { id: 'zulu', name: 'Azul Zulu', majors: [8, 11, 17, 21, 25] },
    { id: 'liberica', name: 'BellSoft Liberica', majors: [8, 11, 17, 21, 25] },
    { id: 'sapmachine', name: 'SAP SapMachine', majors: [17, 21, 25] }
  ],
  transfer_prefs: { copyControlsToNew: false, importOfferSeen: false },
  launch_tweaks_get: { gc: '', prealloc: false, utf8: false, fullscreen: false, width: null, height: null, customEnabled: false, jvmArgs: '', gameArgs: '' },
  launch_tweaks_check: { jvm: [], game: [], rejected: [], warnings: [] },
  launch_tweaks_set: { jvm: [], game: [], rejected: [], warnings: [] },
  discord_presence_sync: null,
  launcher_update_state: { current: '1.0.3', checkedAt: null, checking: false, downloading: false, error: null, update: null, gamesRunning: 0 },
  whats_new_pending: null
};

/** The two languages a change is looked at in: the browser locale and the dictionary id. */
export const RUSSIAN_AND_ENGLISH = [
  ['ru-RU', 'ru'],
  ['en-US', 'en']
];

/** An instance-library row as instances_list answers it: a primary row unless told otherwise. */
export const row = (rowId, over = {}) => ({
  rowId,
  kind: 'primary',
  sourceVersionId: rowId,
  label: rowId,
  nick: null,
  deletable: false,
  isFavorite: false,
  lastPlayed: 0,
  totalSeconds: 0,
  ...over
});

export async function startServer() {
  const bin = process.env.VORN_UI_SERVER;
  if (!bin) throw new Error('VORN_UI_SERVER names the asset server');
  const child = spawn(bin, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('the asset server did not start')), 5000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = /port (\d+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve(Number(m[1]));
      }
    });
    child.on('exit', (code) => reject(new Error('the asset server ended: ' + code)));
  });
  return { url: `http://127.0.0.1:${port}`, stop: () => child.stdin.end() };
}

export async function startBrowser() {
  // No GPU here: WebGL (the skin previews) draws through Chromium's software renderer.
  const args = ['--disable-gpu', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'];
  // Chromium's sandbox refuses to start as root; only then is it turned off.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: process.env.VORN_CHROMIUM || '/usr/bin/chromium', args, headless: true });
}

/**
 * A page of the interface with the stub bridge: answers = overrides of DEFAULTS (a value, or
 * {error}); options: locale, viewport, colorScheme, storage (local storage to start with),
 * beforeOpen(page) (runs before the page loads), waitReady (false: do not wait for the layout).
 */
export async function openPage(browser, server, path = '/', answers = {}, options = {}) {
  const context = await browser.newContext({
    locale: options.locale ?? 'ru-RU',
    viewport: options.viewport ?? { width: 1320, height: 820 },
    colorScheme: options.colorScheme ?? 'dark'
  });
  const table = { ...DEFAULTS, ...answers };
  // One script text, so the page's policy (no string evaluation) never has to bend for it.
  await context.addInitScript({
    content:
      stubSource +
      `\n;(() => { const stub = installStubBridge(window);` +
      `for (const [k, v] of Object.entries(${JSON.stringify(table)})) stub.on(k, v);` +
      `for (const [k, v] of Object.entries(${JSON.stringify(options.storage ?? {})})) localStorage.setItem(k, v); })();`
  });
  // Every wait is for something the page will do; the limit only ends a test whose page never
  // gets there. A 3-D figure on the software renderer, or a screen's code loading for the first
  // time, takes seconds on a busy machine, so no wait gets less than this.
  context.setDefaultTimeout(60_000);
  const page = await context.newPage();
  // A test that watches the page's requests from the very first one.
  await options.beforeOpen?.(page);
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => {
    if (m.type() === 'error' && /Content Security Policy/.test(m.text())) errors.push(m.text());
  });
  await page.goto(server.url + path);
  if (options.waitReady !== false) await page.waitForFunction(() => document.documentElement.dataset.appReady === 'true');
  page.errors = errors;
  page.calls = (name) =>
    page.evaluate((n) => window.__stub.calls.filter((c) => !n || c.cmd === n), name);
  return page;
}

/** The asset server, the browser and a screenshot taker (kept under VORN_SHOT_DIR/ui-browser). */
export async function startSuite() {
  const server = await startServer();
  const browser = await startBrowser();
  const shots = process.env.VORN_SHOT_DIR ? process.env.VORN_SHOT_DIR + '/ui-browser' : null;
  if (shots) mkdirSync(shots, { recursive: true });
  const shot = (page, name) => (shots ? page.screenshot({ path: `${shots}/${name}.png` }) : null);
  return { server, browser, shot };
}

// A tiny runner: named tests in order, one line each, and the closing count.
export async function run(tests) {
  let passed = 0;
  let failed = 0;
  const only = process.env.VORN_BROWSER_FILTER;
  const skip = process.env.VORN_BROWSER_SKIP;
  for (const [name, fn] of tests) {
    if (only && !name.includes(only)) continue;
    if (skip && name.includes(skip)) continue;
    const started = Date.now();
    try {
      await fn();
      passed++;
      console.log(`ok   ${name} (${Date.now() - started} ms)`);
    } catch (e) {
      failed++;
      console.log(`FAIL ${name}\n     ${String(e?.stack ?? e).split('\n').slice(0, 6).join('\n     ')}`);
    }
  }
  console.log(`ui browser: ${passed} passed, ${failed} failed`);
  return failed === 0;
}

export function expectEq(actual, expected, what = '') {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${what}: expected ${e}, got ${a}`);
}

export function expectTrue(v, what) {
  if (!v) throw new Error(what);
}
