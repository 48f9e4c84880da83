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
  // A picture shows the page once it stands still, never a fade half done.
  const shot = async (page, name) => {
    await still(page);
    if (shots) await page.screenshot({ path: `${shots}/${name}.png` });
  };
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

// ---- waits for what the page does, never for a stretch of the machine's time ----

/**
 * Resolves once the browser has drawn n more frames of the page. Counted on the browser's own
 * frames, so a page whose clock page.clock holds still draws them too.
 */
export async function frames(page, n = 2) {
  const key = '__framesSeen' + Math.random().toString(36).slice(2);
  await page.waitForFunction(([k, want]) => (window[k] = (window[k] ?? -1) + 1) >= want, [key, n]);
}

/** Waits until the stub has answered n calls of cmd and the page has drawn what they changed. */
export async function answered(page, cmd, n = 1) {
  await page.waitForFunction(([c, k]) => window.__stub.answered(c) >= k, [cmd, n]);
  await frames(page, 1);
}

/**
 * Waits until the page is done with the bridge: every call it made has its answer (those a test
 * holds back with defer aside), the answers are drawn, and no new call came meanwhile.
 */
export async function quiet(page) {
  for (;;) {
    await page.waitForFunction(() => window.__stub.busy() === 0);
    const made = await page.evaluate(() => window.__stub.calls.length);
    await frames(page, 2);
    if (await page.evaluate((n) => window.__stub.busy() === 0 && window.__stub.calls.length === n, made)) return;
  }
}

/**
 * Waits until the page stands still: its fonts loaded, the pictures in view loaded (or failed),
 * every transition and finite animation ended, then two frames drawn. Before a picture, or a
 * measurement of the layout.
 */
export async function still(page) {
  await page.waitForFunction(() => {
    const inView = (el) => {
      const r = el.getBoundingClientRect();
      return r.width > 0 && r.height > 0 && r.bottom > 0 && r.right > 0 && r.top < innerHeight && r.left < innerWidth;
    };
    return (
      document.fonts.status === 'loaded' &&
      [...document.images].every((i) => i.complete || !inView(i)) &&
      document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity)
    );
  });
  await frames(page, 2);
}

/**
 * Waits until fn (run in the page with arg) holds. It never throws for the wait itself: the
 * assertion after it says what went wrong when the page never gets there.
 */
export async function until(page, fn, arg) {
  try {
    await page.waitForFunction(fn, arg);
  } catch (e) {
    if (e?.name !== 'TimeoutError') throw e;
  }
}

/**
 * Stops the page's clock where it stands: from here its timers, frames and performance.now()
 * move only by page.clock.runFor, so what a test measures in time no busy machine stretches.
 */
export async function holdClock(page) {
  await page.clock.install();
  // The installed clock runs; it stops a moment ahead of now. A moment the page has already
  // passed fails, and a later one is taken.
  for (let ahead = 50; ; ahead = Math.min(2 * ahead, 5000)) {
    try {
      await page.clock.pauseAt(Date.now() + ahead);
      return;
    } catch (e) {
      if (!/past/i.test(String(e?.message ?? e))) throw e;
    }
  }
}
