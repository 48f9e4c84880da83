// Browser tests of the skins screen: its stage, the skin grids, adding and putting on skins, the
// edit dialog and the notices for accounts without Microsoft skins, over the stub bridge.
import { readFileSync } from 'node:fs';
import { draw, png, LOOKS } from '../../scripts/draw-skins.mjs';
import { expectEq, expectTrue, frames, holdClock, openPage, quiet, run, startSuite, still, until } from './harness.js';
import { HOME } from './home-fixture.js';

const en = JSON.parse(readFileSync(new URL('../../src/lib/i18n/dict/en.json', import.meta.url), 'utf8'));
const ru = JSON.parse(readFileSync(new URL('../../src/lib/i18n/dict/ru.json', import.meta.url), 'utf8'));
const { server, browser, shot } = await startSuite();

const UUID = '0123456789abcdef0123456789abcdef';
const dataUrl = (buf) => 'data:image/png;base64,' + buf.toString('base64');
const skinPng = (model) => png(draw({ ...LOOKS.steve, model }), 64, 64);
const blank = (w, h) => png(new Uint8Array(w * h * 4).fill(255), w, h);
const KNIGHT = { id: 'a1b2c3d4e5f60718', name: 'Knight', variant: 'classic', dataUrl: dataUrl(skinPng('wide')) };
const CAPES = [
  { id: 'c1', alias: 'Migrator', dataUrl: dataUrl(png(new Uint8Array(64 * 32 * 4).fill(200), 64, 32)), active: false },
  { id: 'c2', alias: '', dataUrl: dataUrl(png(new Uint8Array(64 * 32 * 4).fill(90), 64, 32)), active: false }
];
const PROFILE = {
  name: 'Tester',
  skinKey: 'default:steve:classic',
  skinVariant: 'classic',
  skinDataUrl: dataUrl(skinPng('wide')),
  capes: CAPES
};
const MS = {
  home_load: { nicks: ['Steve'], selectedNick: null, selectedAccount: UUID, selectedVersionId: null },
  accounts_list: [{ uuid: UUID, name: 'Tester', kind: 'microsoft' }],
  skins_state: { saved: [KNIGHT], localSelected: null },
  skins_profile: PROFILE,
  skins_apply: PROFILE,
  skins_add: { id: 'ffeeddccbbaa0011', name: 'My skin', variant: 'slim', dataUrl: dataUrl(skinPng('slim')) },
  skins_update: { ...KNIGHT },
  skins_remove: null,
  skins_ely: { name: 'Eli', skinKey: null, skinVariant: 'slim', skinDataUrl: dataUrl(skinPng('slim')), capes: [] }
};

async function skins(answers = {}, options = {}) {
  const page = await openPage(browser, server, '/skins', { ...MS, ...answers }, options);
  await page.waitForSelector('.skins-page');
  await quiet(page);
  return page;
}
// The screen as a picture shows it: the stage's 3-D figure (or the flat one without 3-D) and every
// card with its picture.
async function standing(page) {
  const stage = await page.waitForSelector('.stage-col [data-figure="3d"], .stage-col [data-stage="flat"]');
  const flat = (await stage.getAttribute('data-stage')) === 'flat';
  await page.waitForFunction((f) => [...document.querySelectorAll('[data-skin-card] .picture')].every((p) => p.querySelector(f ? 'img' : 'img:not(.flat)')), flat);
}
const pageError = (page, text) => until(page, (t) => document.querySelector('[data-page-error]')?.textContent === t, text);
const calls = async (page, cmd) => (await page.calls(cmd)).map((c) => c.args);
const pick = (page, name, buffer, mimeType = 'image/png', sel = '[data-picker]') =>
  page.locator(sel).setInputFiles({ name, mimeType, buffer });

// The box of a stage's figure, as the player sees it: the pixels that differ from its corner.
async function figureBox(page, selector) {
  await page.waitForFunction((sel) => document.querySelector(sel).getAnimations({ subtree: true }).length === 0, selector);
  const picture = (await page.locator(selector).screenshot()).toString('base64');
  return page.evaluate(async (b64) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + b64;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width;
    c.height = img.height;
    const ctx = c.getContext('2d');
    ctx.drawImage(img, 0, 0);
    const d = ctx.getImageData(0, 0, c.width, c.height).data;
    const box = { left: c.width, top: c.height, right: -1, bottom: -1, width: c.width, height: c.height };
    for (let y = 0; y < c.height; y++)
      for (let x = 0; x < c.width; x++) {
        const i = (y * c.width + x) * 4;
        if (Math.abs(d[i] - d[0]) + Math.abs(d[i + 1] - d[1]) + Math.abs(d[i + 2] - d[2]) <= 60) continue;
        box.left = Math.min(box.left, x);
        box.top = Math.min(box.top, y);
        box.right = Math.max(box.right, x);
        box.bottom = Math.max(box.bottom, y);
      }
    return box;
  }, picture);
}

// Counts the page's WebGL draw calls in window.__draws.
const COUNT_DRAWS = () => {
  for (const C of [globalThis.WebGLRenderingContext, globalThis.WebGL2RenderingContext])
    for (const f of ['drawElements', 'drawArrays']) {
      const own = C?.prototype[f];
      if (own)
        C.prototype[f] = function (...a) {
          window.__draws = (window.__draws ?? 0) + 1;
          return own.apply(this, a);
        };
    }
};
const draws = (page) => page.evaluate(() => window.__draws ?? 0);
// Resolves after n display frames of the page: a drawing figure would have drawn in them.
const displayFrames = (page, n) =>
  page.evaluate(
    (n) =>
      new Promise((done) => {
        let k = 0;
        const step = () => (++k >= n ? done() : requestAnimationFrame(step));
        requestAnimationFrame(step);
      }),
    n
  );

// The home screen of a fresh launcher, with the 3-D script held back until release() is called.
async function homeHolding3d() {
  let release;
  const gate = new Promise((r) => (release = r));
  const page = await openPage(browser, server, '/', HOME, {
    beforeOpen: (p) =>
      p.route('**/_app/immutable/**/*.js', async (route) => {
        const response = await route.fetch();
        const body = await response.text();
        if (body.includes('WebGLRenderer')) await gate;
        await route.fulfill({ response, body });
      })
  });
  return { page, release };
}

const tests = [
  [
    'the sidebar shows a still figure the 3-D figure\'s size until the viewer is there',
    async () => {
      const { page, release } = await homeHolding3d();
      const stage = '[data-my-skin] .stage';
      await page.waitForSelector('[data-my-skin] [data-figure="still"]');
      const still = await figureBox(page, stage);
      expectTrue(still.bottom - still.top > 0.5 * still.height, 'a figure stands: ' + JSON.stringify(still));
      expectEq(await page.locator('[data-my-skin] canvas').evaluate((c) => getComputedStyle(c).opacity), '0', 'no 3-D yet');
      release();
      const live = await page.waitForSelector('[data-my-skin] [data-figure="3d"], [data-my-skin] [data-stage="flat"]');
      if ((await live.getAttribute('data-stage')) === 'flat') {
        console.log('     (no WebGL in this browser: the flat picture stands in)');
        return page.context().close();
      }
      const figure = await figureBox(page, stage);
      const h = still.bottom - still.top;
      const near = (a, b) => Math.abs(a - b) <= 0.04 * h;
      expectTrue(near(still.top, figure.top) && near(still.bottom, figure.bottom), `head and feet: still ${JSON.stringify(still)}, 3-D ${JSON.stringify(figure)}`);
      expectTrue(near((still.left + still.right) / 2, (figure.left + figure.right) / 2), 'centred alike');
      expectEq(page.errors, [], 'page errors');
      await page.context().close();
    }
  ],
  [
    'the sidebar figure stops drawing when it has come to rest and the pointer wakes it',
    async () => {
      const page = await openPage(browser, server, '/', HOME, { beforeOpen: (p) => p.addInitScript(COUNT_DRAWS) });
      const live = await page.waitForSelector('[data-my-skin] [data-figure="3d"], [data-my-skin] [data-stage="flat"]');
      if ((await live.getAttribute('data-stage')) === 'flat') return page.context().close();
      expectTrue((await draws(page)) > 0, 'it drew');
      await page.waitForSelector('[data-my-skin] [data-drawing="rest"]');
      const resting = await draws(page);
      await displayFrames(page, 60);
      expectEq(await draws(page), resting, 'no drawing at rest');
      // The pointer over the window: the head follows it, so the figure draws again.
      for (const [x, y] of [
        [700, 300],
        [760, 340],
        [820, 380]
      ])
        await page.mouse.move(x, y, { steps: 3 });
      await page.waitForSelector('[data-my-skin] [data-drawing="on"]');
      await page.waitForFunction((n) => window.__draws > n, resting);
      // Left alone again, it comes back to rest.
      await page.waitForSelector('[data-my-skin] [data-drawing="rest"]');
      expectEq(page.errors, [], 'page errors');
      await page.context().close();
    }
  ],
  [
    'the skins screen\'s figure rests too and a drag wakes it',
    async () => {
      const page = await skins({}, { beforeOpen: (p) => p.addInitScript(COUNT_DRAWS) });
      const live = await page.waitForSelector('.stage-col [data-figure="3d"], .stage-col [data-stage="flat"]');
      if ((await live.getAttribute('data-stage')) === 'flat') return page.context().close();
      await page.waitForSelector('.stage-col [data-drawing="rest"]');
      const resting = await draws(page);
      const box = await page.locator('.stage-col canvas').boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width / 2 + 60, box.y + box.height / 2, { steps: 6 });
      await page.mouse.up();
      await page.waitForFunction((n) => window.__draws > n, resting);
      expectEq(await page.locator('.stage-col [data-drawing]').getAttribute('data-drawing'), 'on', 'drawing while turned');
      await page.waitForSelector('.stage-col [data-drawing="rest"]');
      expectEq(page.errors, [], 'page errors');
      await page.context().close();
    }
  ],
  [
    'a Microsoft account sees its saved and built-in skins, the worn one marked',
    async () => {
      for (const [lang, dict, theme] of [
        ['ru', ru, 'dark'],
        ['en', en, 'light']
      ]) {
        const page = await skins({}, { locale: lang === 'ru' ? 'ru-RU' : 'en-US', colorScheme: theme, storage: { 'ui-locale': lang, 'ui-theme': theme } });
        await page.waitForFunction(() => document.querySelectorAll('[data-skin-card]').length === 10);
        expectEq(await page.locator('.skins-page h1').textContent(), dict['skins.title'], 'title');
        const steve = page.locator(`[data-skin-card="${dict['skins.default.steve']}"] button.pick`);
        expectEq(await steve.getAttribute('aria-pressed'), 'true', 'the worn skin is pressed');
        expectEq(await page.locator('[data-skin-card="Knight"] button.remove').getAttribute('aria-label'), dict['skins.remove'], 'delete label');
        expectTrue(await page.getByRole('button', { name: dict['skins.edit'] }).isEnabled(), 'edit enabled');
        await standing(page);
        await shot(page, `skins-${lang}`);
        expectEq(page.errors, [], 'page errors');
        await page.context().close();
      }
    }
  ],
  [
    'clicking the worn skin sends nothing; another puts it on with its picture',
    async () => {
      const page = await skins();
      await page.locator('[data-skin-card="Стив"] button.pick').click();
      await frames(page, 1);
      expectEq(await calls(page, 'skins_apply'), [], 'worn skin');
      // A put-on the first click had started would hold this one back, or come first.
      await page.locator('[data-skin-card="Алекс"] button.pick').click();
      await until(page, () => window.__stub.answered('skins_apply') > 0);
      await quiet(page);
      const applied = await calls(page, 'skins_apply');
      expectEq(applied.length, 1, 'one put-on');
      const [a] = applied;
      expectEq([a.uuid, a.key, a.variant, a.capeId, a.changeCape], [UUID, 'default:alex:slim', 'slim', null, false], 'apply');
      expectTrue(Buffer.from(a.pngBase64, 'base64').subarray(1, 4).toString() === 'PNG', 'the built-in picture is sent as PNG');
      await page.context().close();
    }
  ],
  [
    'added files: a JPEG and a wrong size are refused, a slim PNG is added and put on',
    async () => {
      const page = await skins();
      await pick(page, 'photo.jpg', Buffer.from([0xff, 0xd8, 0xff, 0xe0]), 'image/jpeg');
      await pageError(page, ru['skins.badFile']);
      expectEq(await page.locator('[data-page-error]').textContent(), ru['skins.badFile'], 'jpeg');
      const badSize = ru['skins.badSize'].replace('{w}', '128').replace('{h}', '64');
      await pick(page, 'wide.png', blank(128, 64));
      await pageError(page, badSize);
      expectEq(await page.locator('[data-page-error]').textContent(), badSize, 'size');
      await pick(page, 'My skin.PNG', skinPng('slim'));
      await until(page, () => window.__stub.answered('skins_apply') > 0);
      await quiet(page);
      const [add] = await calls(page, 'skins_add');
      expectEq([add.name, add.variant], ['My skin', 'slim'], 'added');
      const [apply] = await calls(page, 'skins_apply');
      expectEq([apply.key, apply.variant], ['saved:ffeeddccbbaa0011', 'slim'], 'put on');
      expectEq(await page.locator('[data-page-error]').count(), 0, 'error cleared');
      await pick(page, '.png', skinPng('wide'));
      await until(page, () => window.__stub.answered('skins_add') > 1);
      await quiet(page);
      expectEq((await calls(page, 'skins_add'))[1].name, 'Skin', 'a bare .png');
      await page.context().close();
    }
  ],
  [
    'editing only the cape of a built-in skin puts the same key on with the cape',
    async () => {
      const page = await skins();
      await page.getByRole('button', { name: ru['skins.edit'] }).click();
      await page.waitForSelector('.edit');
      await page.getByRole('button', { name: 'Migrator' }).click();
      await page.waitForSelector('.edit [data-figure="3d"], .edit [data-stage="flat"]');
      await shot(page, 'skins-edit-ru');
      await page.locator('[data-save]').click();
      await until(page, () => window.__stub.answered('skins_apply') > 0 && !document.querySelector('.edit'));
      await quiet(page);
      expectEq(await calls(page, 'skins_add'), [], 'no saved skin');
      const [a] = await calls(page, 'skins_apply');
      expectEq([a.key, a.capeId, a.changeCape], ['default:steve:classic', 'c1', true], 'apply');
      expectEq(await page.locator('.edit').count(), 0, 'closed');
      await page.context().close();
    }
  ],
  [
    'editing the arm model of a built-in skin saves it under its name and puts it on',
    async () => {
      const page = await skins({}, { locale: 'en-US', storage: { 'ui-locale': 'en' } });
      await page.getByRole('button', { name: en['skins.edit'] }).click();
      await page.getByRole('radio', { name: en['skins.armsSlim'] }).click();
      await page.locator('[data-edit-picker]').setInputFiles({ name: 'big.png', mimeType: 'image/png', buffer: blank(128, 64) });
      const fileError = en['skins.badSize'].replace('{w}', '128').replace('{h}', '64');
      await until(page, (t) => document.querySelector('[data-file-error]')?.textContent === t, fileError);
      expectEq(await page.locator('[data-file-error]').textContent(), fileError, 'file error');
      await page.waitForSelector('.edit [data-figure="3d"], .edit [data-stage="flat"]');
      await shot(page, 'skins-edit-en');
      await page.locator('[data-save]').click();
      await until(page, () => window.__stub.answered('skins_apply') > 0);
      await quiet(page);
      const [add] = await calls(page, 'skins_add');
      expectEq([add.name, add.variant], ['Steve', 'slim'], 'saved');
      expectEq((await calls(page, 'skins_apply'))[0].key, 'saved:ffeeddccbbaa0011', 'applied');
      await page.context().close();
    }
  ],
  [
    'offline play and Ely.by get a notice, no lists and no edit button',
    async () => {
      const offline = await skins({ home_load: { nicks: ['Steve'], selectedNick: 'Steve', selectedAccount: null, selectedVersionId: null }, accounts_list: [] });
      expectEq(await offline.locator('[data-notice="offline"] p').textContent(), ru['skins.offline'], 'offline notice');
      expectEq(await offline.locator('[data-skin-card]').count(), 0, 'no cards');
      expectEq(await offline.getByRole('button', { name: ru['skins.edit'] }).count(), 0, 'no edit');
      expectEq(await calls(offline, 'skins_profile'), [], 'no profile');
      await offline.getByRole('button', { name: ru['common.signIn'] }).click();
      await offline.waitForURL(/\/accounts$/);
      await offline.context().close();

      const ely = await skins({
        home_load: { nicks: [], selectedNick: null, selectedAccount: 'e1', selectedVersionId: null },
        accounts_list: [{ uuid: 'e1', name: 'Eli', kind: 'ely' }]
      }, { locale: 'en-US', storage: { 'ui-locale': 'en' } });
      expectEq(await ely.locator('[data-notice="ely"] p').textContent(), en['skins.ely'], 'ely notice');
      expectEq(await ely.locator('[data-notice="ely"] button').textContent(), 'ely.by', 'site link');
      expectEq(await ely.locator('[data-skin-card]').count(), 0, 'no cards');
      await shot(ely, 'skins-ely-en');
      await ely.context().close();
    }
  ],
  [
    'a failed profile shows the retry row, and retry loads again',
    async () => {
      const page = await skins({ skins_profile: { error: 'Mojang ответил ошибкой (500)' } });
      const row = page.locator('.profile-error');
      expectEq((await row.locator('span').textContent()).trim(), ru['skins.profileFailed'] + ' Mojang ответил ошибкой (500)', 'row');
      await page.evaluate((p) => window.__stub.on('skins_profile', p), PROFILE);
      await row.getByRole('button', { name: ru['common.retry'] }).click();
      await until(page, () => window.__stub.answered('skins_profile') > 1 && !document.querySelector('.profile-error'));
      await quiet(page);
      expectEq(await page.locator('.profile-error').count(), 0, 'row gone');
      await page.context().close();
    }
  ],
  [
    'the stage draws the figure, or says whose skin it is without 3-D',
    async () => {
      const page = await skins();
      const mode = await page.locator('.stage-col [data-stage]').getAttribute('data-stage');
      if (mode === 'flat') {
        expectTrue(await page.locator('.stage-col .flat img').count(), 'flat face');
        console.log('     (no WebGL in this browser: the flat picture stands in)');
        return page.context().close();
      }
      await page.waitForSelector('.stage-col [data-figure="3d"]');
      // The figure has faded in and stands drawn.
      await still(page);
      // The stage's own pixels, as the player sees them: those that differ from its corner.
      const picture = (await page.locator('.stage-col .stage').screenshot()).toString('base64');
      const drawn = await page.evaluate(async (b64) => {
        const img = new Image();
        img.src = 'data:image/png;base64,' + b64;
        await img.decode();
        const c = document.createElement('canvas');
        c.width = img.width;
        c.height = img.height;
        const ctx = c.getContext('2d');
        ctx.drawImage(img, 0, 0);
        const d = ctx.getImageData(0, 0, c.width, c.height).data;
        let n = 0;
        for (let i = 0; i < d.length; i += 4) if (Math.abs(d[i] - d[0]) + Math.abs(d[i + 1] - d[1]) + Math.abs(d[i + 2] - d[2]) > 60) n++;
        return n;
      }, picture);
      expectTrue(drawn > 5000, 'figure pixels: ' + drawn);
      // A drag is not a tap: no damage.
      const box = await page.locator('.stage-col canvas').boundingBox();
      const cx = box.x + box.width / 2;
      const cy = box.y + box.height * 0.5;
      await page.mouse.move(cx, cy);
      await page.mouse.down();
      await page.mouse.move(cx + 5, cy, { steps: 2 });
      await page.mouse.up();
      await frames(page, 1);
      expectEq(await page.locator('[data-effect="dmg"], [data-effect="crit"]').count(), 0, 'drag');
      // Turned and let go, the figure comes to rest facing its taps.
      await page.waitForSelector('.stage-col [data-drawing="rest"]');
      // Quick taps on the figure, all in one go and on the page's held clock, so the combo window
      // never depends on the machine's speed: seven make it dizzy (stars, the counter at 7),
      // fourteen make it faint.
      await holdClock(page);
      const seen = await page.evaluate(
        async ([x, y]) => {
          const c = document.querySelector('.stage-col canvas');
          const at = { clientX: x, clientY: y, button: 0, pointerId: 7, bubbles: true };
          const taps = (n) => {
            for (let i = 0; i < n; i++) {
              c.dispatchEvent(new PointerEvent('pointerdown', at));
              c.dispatchEvent(new PointerEvent('pointerup', at));
            }
          };
          const look = () => [!!document.querySelector('.stars'), document.querySelector('[data-combo]')?.textContent ?? null];
          // One turn of the page's tasks: what the taps changed is drawn into the page by then.
          const turn = () =>
            new Promise((done) => {
              const c = new MessageChannel();
              c.port1.onmessage = () => done();
              c.port2.postMessage(null);
            });
          taps(7);
          await turn();
          const dizzy = look();
          taps(7);
          await turn();
          return [dizzy, look()];
        },
        [cx, cy]
      );
      expectEq(seen, [
        [true, '×7'],
        [true, null]
      ], 'dizzy at 7 (stars, counter), faint at 14 (counter gone)');
      await shot(page, 'skins-stage-ru');
      // Swimming: the button turns into a stop button, and dancing would end it.
      await page.getByRole('button', { name: ru['skins.swim'] }).click();
      // A second and a half of swimming on the page's clock, a tenth of a second a frame, then
      // the picture.
      for (let i = 0; i < 15; i++) await page.clock.fastForward(100);
      await shot(page, 'skins-swim-ru');
      await page.getByRole('button', { name: ru['skins.dance'] }).click();
      expectEq(await page.getByRole('button', { name: ru['skins.swim'] }).count(), 1, 'dancing ends the swim');
      expectEq(await page.locator('.tempo-value').textContent(), '1.00×', 'tempo');
      expectEq(page.errors, [], 'page errors');
      await page.context().close();
    }
  ],
  [
    'a hovered card goes live and back to its still',
    async () => {
      const page = await skins();
      // Whether this browser draws 3-D at all is the stage's to say; a slow still is no answer.
      const live = await page.waitForSelector('.stage-col [data-figure="3d"], .stage-col [data-stage="flat"]');
      if ((await live.getAttribute('data-stage')) === 'flat') {
        console.log('     (no WebGL in this browser: cards stay without stills)');
        return page.context().close();
      }
      const card = page.locator('[data-skin-card="Алекс"]');
      await card.locator('.picture img:not(.flat)').waitFor();
      await card.hover();
      await page.waitForSelector('[data-skin-card="Алекс"] canvas[data-shown]', { state: 'attached' });
      await page.mouse.move(5, 5);
      await page.waitForFunction(() => !document.querySelector('[data-skin-card="Алекс"] canvas'), null);
      await page.context().close();
    }
  ]
];

const ok = await run(tests);
await browser.close();
server.stop();
process.exit(ok ? 0 : 1);
