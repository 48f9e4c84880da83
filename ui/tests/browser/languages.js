// The interface in other languages: the home screen in German (a full dictionary, long words)
// and in Japanese (a smaller dictionary: what it lacks shows in English).
import { readFileSync } from 'node:fs';
import { expectEq, expectTrue, quiet, run, startSuite, still } from './harness.js';
import { openHome, row } from './home-fixture.js';

const dict = (id) => JSON.parse(readFileSync(new URL(`../../src/lib/i18n/dict/${id}.json`, import.meta.url), 'utf8'));
const [de, ja, en] = ['de', 'ja', 'en'].map(dict);
const { server, browser, shot } = await startSuite();

const text = (page, sel) => page.locator(sel).first().textContent().then((s) => s.trim());
const now = () => Math.floor(Date.now() / 1000);
const ROWS = () => [
  row('1.21.4-fabric', { lastPlayed: now() - 3 * 86400, totalSeconds: 5400 }),
  row('c1', { kind: 'copy', sourceVersionId: '1.20.1', label: 'Survival', lastPlayed: now() - 7200, isFavorite: true }),
  row('1.20.1')
];

// Texts wider than their box (cut off or ellipsised): what a longer language breaks first.
const overflowing = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('body *')]
      .filter((e) => [...e.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim()))
      .filter((e) => e.offsetParent && e.scrollWidth > e.clientWidth + 1)
      .map((e) => e.textContent.trim())
  );

// The dictionaries a page fetched, by language: each language's chunk is told by a sentence only
// its dictionary holds.
const ALL = Object.fromEntries(['ru', 'orv', 'en', 'de', 'it', 'fr', 'es', 'pt', 'pl', 'uk', 'lv', 'sv', 'zh', 'ja', 'vi'].map((id) => [id, dict(id)]));
const marker = (d) => d['authPage.okText'].split(/[^\p{L} ]/u).sort((a, b) => b.length - a.length)[0];
async function watchDictionaries(page) {
  const fetched = new Set();
  const pending = [];
  page.on('response', (r) => {
    if (!/\/_app\/immutable\/.*\.js$/.test(new URL(r.url()).pathname)) return;
    pending.push(
      r.text().then(
        (body) => {
          for (const [id, d] of Object.entries(ALL)) if (body.includes(marker(d))) fetched.add(id);
        },
        () => {}
      )
    );
  });
  return async () => {
    await Promise.all(pending);
    return [...fetched].sort();
  };
}

const HOME_ROWS = () => ({ instances_list: { rows: ROWS(), categories: [] }, launcher_installed_version_ids: ['1.21.4-fabric', '1.20.1'] });
const LANGUAGE_IDS = ['ru', 'orv', 'en', 'de', 'it', 'fr', 'es', 'pt', 'pl', 'uk', 'lv', 'sv', 'zh', 'ja', 'vi'];

const tests = [
  [
    'the first screen fetches only its language and English; another comes when the player picks it',
    async () => {
      for (const [locale, want] of [
        ['de-DE', ['de', 'en']],
        ['ru-RU', ['en', 'ru']],
        ['en-US', ['en']]
      ]) {
        let fetched;
        const page = await openHome(browser, server, '/', HOME_ROWS(), { locale, beforeOpen: async (p) => (fetched = await watchDictionaries(p)) });
        expectEq(await fetched(), want, `${locale}: dictionaries at start`);
        await page.context().close();
      }
      let fetched;
      const page = await openHome(browser, server, '/', HOME_ROWS(), { locale: 'de-DE', beforeOpen: async (p) => (fetched = await watchDictionaries(p)) });
      expectEq(await text(page, '[data-play]'), de['common.play'], 'German at start');
      await page.click('nav.sidebar .settings');
      await page.click('#settings-dialog [data-lang=fr]');
      const fr = ALL.fr;
      await page.waitForFunction((t) => document.querySelector('#settings-dialog')?.textContent.includes(t), fr['settings.languageTitle']);
      expectEq(await page.evaluate(() => document.documentElement.lang), 'fr-FR', 'lang');
      expectEq(await fetched(), ['de', 'en', 'fr'], 'French fetched when picked');
      await page.keyboard.press('Escape');
      await page.waitForSelector('#settings-dialog', { state: 'detached' });
      expectEq(await text(page, '[data-play]'), fr['common.play'], 'the home screen in French');
      expectEq(page.errors, [], 'page errors');
      await page.context().close();
    }
  ],
  [
    'every language fits the home screen and the navigation',
    async () => {
      const page = await openHome(browser, server, '/', HOME_ROWS());
      for (const id of LANGUAGE_IDS) {
        await page.evaluate((l) => localStorage.setItem('ui-locale', l), id);
        await page.reload();
        await page.waitForSelector('[data-home] [data-play]');
        await page.waitForFunction(() => !document.querySelector('[data-home] .hero[aria-busy=true]'));
        await quiet(page);
        await still(page);
        expectEq(await page.evaluate(() => document.documentElement.lang.slice(0, 2)), id === 'orv' ? 'ru' : id.slice(0, 2), `${id}: language`);
        expectEq(await overflowing(page), [], `${id}: nothing overflows`);
      }
      await page.context().close();
    }
  ],
  [
    'German: the home screen and the navigation speak German and fit',
    async () => {
      const page = await openHome(browser, server, '/', HOME_ROWS(), { locale: 'de-DE' });
      expectEq(await page.evaluate(() => document.documentElement.lang), 'de-DE', 'lang');
      expectEq(await text(page, '[data-play]'), de['common.play'], 'play');
      expectEq((await page.locator('nav.sidebar .links a').allTextContents()).map((s) => s.trim())[0], de['nav.home'], 'nav');
      await quiet(page);
      await still(page);
      expectEq(await overflowing(page), [], 'nothing overflows');
      await shot(page, 'home-de');
      await page.context().close();
    }
  ],
  [
    'Japanese: its own texts, English where its dictionary has none',
    async () => {
      const page = await openHome(browser, server, '/', HOME_ROWS(), { locale: 'ja-JP', colorScheme: 'light' });
      expectEq(await page.evaluate(() => document.documentElement.lang), 'ja-JP', 'lang');
      expectEq(await text(page, '[data-play]'), ja['common.play'], 'play');
      expectEq((await page.locator('nav.sidebar .links a').allTextContents()).map((s) => s.trim())[0], ja['nav.home'], 'nav');
      expectTrue(!('home.allInstances' in ja), 'the home family is left to English');
      const body = await page.locator('[data-home]').textContent();
      expectTrue(body.includes(en['home.recent']), 'English fallback shown');
      await quiet(page);
      await still(page);
      expectEq(await overflowing(page), [], 'nothing overflows');
      await shot(page, 'home-ja');
      await page.context().close();
    }
  ]
];

const ok = await run(tests);
await browser.close();
server.stop();
process.exit(ok ? 0 : 1);
