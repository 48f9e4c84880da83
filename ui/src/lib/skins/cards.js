// Skin cards share their 3-D work: one off-screen viewer makes every still picture, and a small
// pool of live viewers moves from card to card while the pointer is over one.
import { PoseDirector } from './director.js';
import { REST_AFTER_MS } from './pacing.js';

export const POOL_SIZE = 4;
export const FADE_MS = 420;
export const HIDE_WAIT_MS = 4200;
export const GREETING = ['wave', 'hop', 'turnAround'];
export const modelOf = (variant) => (variant === 'slim' ? 'slim' : 'default');

/** The still cache's key: a long data URL stands as its tail and its length. */
export function stillKey(url, variant) {
  const u = String(url ?? '');
  return variant + '|' + (u.length > 200 ? u.slice(-160) + u.length : u);
}

export class StillRenderer {
  constructor(makeViewer, load = async (url) => url) {
    this.makeViewer = makeViewer;
    this.load = load;
    this.viewer = null;
    this.results = new Map();
    this.queue = Promise.resolve();
  }

  still(url, variant) {
    const key = stillKey(url, variant);
    if (this.results.has(key)) return this.results.get(key);
    const result = this.queue.then(async () => {
      this.viewer ??= this.makeViewer();
      if (!this.viewer) throw new Error('no 3-D');
      this.viewer.loadSkin(await this.load(url), { model: modelOf(variant) });
      this.viewer.render();
      return this.viewer.canvas.toDataURL('image/png');
    });
    // A failed render does not stop the queue.
    this.queue = result.catch(() => {});
    this.results.set(key, result);
    return result;
  }
}

/**
 * The live viewers. deps: makeViewer() → viewer or null, now(), frame(fn), later(fn, ms),
 * cancel(timer), random.
 * load(url) → the picture to put on a viewer.
 * A card is {box (the element the canvas goes into), width, height}.
 */
export class LivePool {
  constructor(deps) {
    this.deps = deps;
    this.entries = [];
  }

  #make() {
    const viewer = this.deps.makeViewer();
    if (!viewer) return null;
    const director = new PoseDirector({ calm: true, idle: false, random: this.deps.random });
    viewer.animation = director.animation;
    viewer.canvas.dataset.live = 'true';
    const entry = { viewer, director, host: null, token: 0, leaving: false, fading: null, usedAt: 0, lastInput: 0, resting: null };
    this.entries.push(entry);
    return entry;
  }

  // A live figure that has greeted and got no pointer movement for a while stops drawing; the
  // next movement over its card wakes it.
  #restLater(entry, ms = REST_AFTER_MS) {
    if (entry.resting) return;
    entry.resting = this.deps.later(() => {
      entry.resting = null;
      if (!entry.host || entry.leaving || entry.fading) return;
      const quiet = this.deps.now() - entry.lastInput;
      if (quiet >= REST_AFTER_MS && entry.director.rests()) entry.viewer.renderPaused = true;
      else this.#restLater(entry, Math.max(250, REST_AFTER_MS - quiet));
    }, ms);
  }

  #wake(entry) {
    entry.lastInput = this.deps.now();
    entry.viewer.renderPaused = false;
    this.#restLater(entry);
  }

  #detach(entry) {
    entry.token++;
    if (entry.fading) this.deps.cancel(entry.fading);
    entry.fading = null;
    if (entry.resting) this.deps.cancel(entry.resting);
    entry.resting = null;
    entry.leaving = false;
    entry.viewer.renderPaused = true;
    entry.director.forget();
    entry.director.wind();
    entry.director.unpark();
    entry.viewer.canvas.remove();
    delete entry.viewer.canvas.dataset.shown;
    entry.host = null;
  }

  take(card) {
    const mine = this.entries.find((e) => e.host === card);
    if (mine) return mine;
    const free = this.entries.find((e) => !e.host);
    if (free) return free;
    if (this.entries.length < POOL_SIZE) {
      const made = this.#make();
      if (made) return made;
    }
    if (!this.entries.length) return null;
    const byAge = [...this.entries].sort((a, b) => a.usedAt - b.usedAt);
    const entry = byAge.find((e) => e.fading) ?? byAge.find((e) => e.leaving) ?? byAge[0];
    this.#detach(entry);
    return entry;
  }

  entryOf(card) {
    return this.entries.find((e) => e.host === card) ?? null;
  }

  async show(card, url, variant) {
    const entry = this.take(card);
    if (!entry) return false;
    const t = ++entry.token;
    entry.usedAt = this.deps.now();
    entry.leaving = false;
    if (entry.fading) this.deps.cancel(entry.fading);
    entry.fading = null;
    if (entry.host !== card) {
      let picture = null;
      try {
        picture = await this.deps.load(url);
      } catch {
        // The live view then wears the last skin it had; the still stays under it anyway.
      }
      // Only the newest show of this viewer may dress it: an older load that ends late must not.
      if (entry.token !== t) return false;
      if (picture) entry.viewer.loadSkin(picture, { model: modelOf(variant) });
      entry.host = card;
      const w = Math.round(card.width ?? 0);
      const h = Math.round(card.height ?? 0);
      if (w > 0 && h > 0 && (w !== entry.viewer.width || h !== entry.viewer.height)) entry.viewer.setSize(w, h);
      card.box.appendChild(entry.viewer.canvas);
      entry.viewer.renderPaused = false;
      entry.director.chain(GREETING);
    } else if (entry.director.idle()) {
      entry.director.unpark();
      entry.director.chain(GREETING);
    } else entry.director.resume();
    this.#wake(entry);
    this.deps.frame(() => {
      if (entry.token === t) entry.viewer.canvas.dataset.shown = 'true';
    });
    return true;
  }

  look(card, x, y) {
    const entry = this.entryOf(card);
    if (entry && !entry.leaving && !entry.fading) {
      entry.director.look(x, y);
      this.#wake(entry);
    }
  }

  hide(card, immediate = false) {
    const entry = this.entryOf(card);
    if (!entry) {
      for (const e of this.entries) if (!e.host) e.token++;
      return Promise.resolve();
    }
    const t = ++entry.token;
    entry.director.forget();
    entry.director.wind();
    if (immediate) {
      this.#detach(entry);
      return Promise.resolve();
    }
    entry.leaving = true;
    // The figure turns back and finishes its pose on screen before it fades.
    entry.viewer.renderPaused = false;
    const began = this.deps.now();
    return new Promise((resolve) => {
      const tick = () => {
        if (entry.token !== t) return resolve();
        if (!entry.director.idle() && this.deps.now() - began < HIDE_WAIT_MS) return this.deps.frame(tick);
        entry.leaving = false;
        delete entry.viewer.canvas.dataset.shown;
        entry.fading = this.deps.later(() => {
          entry.fading = null;
          if (entry.token === t) this.#detach(entry);
        }, FADE_MS);
        resolve();
      };
      this.deps.frame(tick);
    });
  }
}
