import { describe, expect, it } from 'vitest';
import { LivePool, StillRenderer, stillKey } from './cards.js';
import { REST_AFTER_MS } from './pacing.js';

// Viewers that only record: a canvas with dataset and remove(), skin loads that may be held.
function fakeWorld() {
  let time = 0;
  const frames = [];
  const timers = new Map();
  let nextTimer = 1;
  const made = [];
  const world = {
    made,
    holdLoads: false,
    held: [],
    deps: {
      now: () => time,
      frame: (fn) => frames.push(fn),
      later: (fn, ms) => (timers.set(nextTimer, { fn, at: time + ms }), nextTimer++),
      cancel: (id) => timers.delete(id),
      random: () => 0.5,
      load: (url) => (world.holdLoads ? new Promise((r) => world.held.push(() => r(url))) : Promise.resolve(url)),
      makeViewer: () => {
        const canvas = { dataset: {}, parent: null, remove() { this.parent = null; } };
        const v = {
          canvas,
          width: 200,
          height: 280,
          loads: 0,
          renderPaused: true,
          loadSkin: () => v.loads++,
          setSize(w, h) {
            v.width = w;
            v.height = h;
          }
        };
        made.push(v);
        return v;
      }
    },
    // Runs frames and timers for the given milliseconds.
    async advance(ms) {
      for (let t = 0; t < ms; t += 16) {
        time += 16;
        for (const fn of frames.splice(0)) fn();
        for (const [id, tm] of [...timers]) if (tm.at <= time) (timers.delete(id), tm.fn());
        await Promise.resolve();
      }
    }
  };
  return world;
}
const card = (n) => ({ n, width: 160, height: 224, box: { appendChild(c) { c.parent = n; } } });

describe('still renderer', () => {
  it('renders a picture once per key and keeps going after a failure', async () => {
    let renders = 0;
    const viewer = {
      canvas: { toDataURL: () => 'data:' + renders },
      loadSkin: () => {},
      render: () => renders++
    };
    const r = new StillRenderer(() => viewer, async (url) => {
      if (url === 'bad') throw new Error('no');
      return url;
    });
    const [a, b] = await Promise.all([r.still('/s.png', 'slim'), r.still('/s.png', 'slim')]);
    expect(a).toBe(b);
    await expect(r.still('bad', 'classic')).rejects.toThrow();
    await r.still('/s.png', 'classic');
    expect(renders).toBe(2);
  });

  it('keys long data URLs by their tail and length', () => {
    const long = 'data:image/png;base64,' + 'A'.repeat(300) + 'XYZ';
    expect(stillKey(long, 'slim')).toBe('slim|' + long.slice(-160) + long.length);
    expect(stillKey('/skins/wide/steve.png', 'classic')).toBe('classic|/skins/wide/steve.png');
  });
});

describe('live pool', () => {
  it('keeps at most four viewers and takes the fading one, then the leaving one, then the oldest', async () => {
    const w = fakeWorld();
    const pool = new LivePool(w.deps);
    const cards = [1, 2, 3, 4, 5, 6, 7].map(card);
    for (const c of cards.slice(0, 4)) {
      await pool.show(c, '/s.png', 'classic');
      await w.advance(20);
    }
    expect(w.made.length).toBe(4);
    // Card 2 leaves before its greeting began, so it fades out at once; card 3 leaves while it
    // still waves (its director has started the first pose).
    pool.entryOf(cards[2]).director.step(0.1);
    pool.hide(cards[1]);
    await w.advance(40);
    expect(pool.entryOf(cards[1]).fading).not.toBeNull();
    pool.hide(cards[2]);
    await w.advance(20);
    const fading = pool.entryOf(cards[1]);
    await pool.show(cards[4], '/s.png', 'classic');
    expect(pool.entryOf(cards[4])).toBe(fading);
    const leaving = pool.entryOf(cards[2]);
    expect(leaving.leaving).toBe(true);
    await pool.show(cards[5], '/s.png', 'classic');
    expect(pool.entryOf(cards[5])).toBe(leaving);
    const oldest = pool.entryOf(cards[0]);
    await pool.show(cards[6], '/s.png', 'classic');
    expect(pool.entryOf(cards[6])).toBe(oldest);
    expect(w.made.length).toBe(4);
  });

  it('reuses the viewer without a new load when the pointer comes back during the fade', async () => {
    const w = fakeWorld();
    const pool = new LivePool(w.deps);
    const c = card(1);
    await pool.show(c, '/s.png', 'classic');
    const entry = pool.entryOf(c);
    pool.hide(c);
    await w.advance(50);
    expect(entry.fading).not.toBeNull();
    await pool.show(c, '/s.png', 'classic');
    await w.advance(600);
    expect([entry.viewer.loads, entry.host, entry.viewer.canvas.dataset.shown]).toEqual([1, c, 'true']);
  });

  it('never shows a card removed while its skin loads', async () => {
    const w = fakeWorld();
    w.holdLoads = true;
    const pool = new LivePool(w.deps);
    const c = card(1);
    const shown = pool.show(c, '/s.png', 'classic');
    await pool.hide(c, true);
    w.held.forEach((r) => r());
    expect(await shown).toBe(false);
    await w.advance(50);
    expect([w.made[0].canvas.parent, w.made[0].canvas.dataset.shown, w.made[0].loads]).toEqual([null, undefined, 0]);
  });

  it('stops drawing a live figure that has greeted and got no pointer movement, and wakes it on one', async () => {
    const w = fakeWorld();
    const pool = new LivePool(w.deps);
    const c = card(1);
    await pool.show(c, '/s.png', 'classic');
    const entry = pool.entryOf(c);
    // Still greeting: it keeps drawing past the quiet time.
    await w.advance(REST_AFTER_MS + 500);
    expect(entry.viewer.renderPaused).toBe(false);
    // The greeting is over (nothing queued or playing any more): it comes to rest.
    entry.director.wind();
    entry.director.unpark();
    await w.advance(REST_AFTER_MS);
    expect(entry.viewer.renderPaused).toBe(true);
    pool.look(c, 0.2, 0.1);
    expect(entry.viewer.renderPaused).toBe(false);
    // Movements keep it awake; after the last one it rests again.
    for (let i = 0; i < 8; i++) {
      await w.advance(REST_AFTER_MS / 4);
      pool.look(c, 0.1 * i, 0);
    }
    expect(entry.viewer.renderPaused).toBe(false);
    await w.advance(REST_AFTER_MS + 300);
    expect(entry.viewer.renderPaused).toBe(true);
  });
});
