// When a skin figure draws. Drawing a 3-D figure costs a frame's worth of work on every display
// frame, so a figure draws only while something moves: at the display's rate while the player
// plays with it, at a modest rate while it only breathes and looks after the pointer, and not at
// all once it has come to rest (no input for a while and nothing left to finish) or while the
// page is hidden. Input wakes it.

export const REST_AFTER_MS = 5000; // without input this long, a figure with nothing to finish rests
export const EAGER_MS = 1200; // every display frame this long after input on the figure
export const IDLE_FPS = 30; // the breathing and looking about while nobody plays with it: half a 60 Hz display

/**
 * deps: draw(dt) advances and draws one frame (dt in seconds, at most 0.1, 0 for the first);
 * restful() → true when nothing plays that should be finished first; eager() → true while
 * something needs every frame (a drag, an activity, effects); now(); frame(fn) → id; cancel(id);
 * hidden() → true while the player cannot see the page; shows(state), when given, hears each
 * change of what the figure does: 'on' (drawing), 'rest' or 'hidden'.
 */
export class DrawPacer {
  constructor(deps) {
    this.deps = deps;
    this.lastInput = deps.now();
    this.lastEngaged = -Infinity;
    this.lastDraw = null;
    this.request = null;
    this.state = 'on';
    this.stopped = false;
  }

  get running() {
    return this.request !== null;
  }

  get resting() {
    return this.state === 'rest';
  }

  /** Input on the figure itself (a drag, a tap, the wheel, an activity): every frame a while. */
  engage() {
    this.lastEngaged = this.deps.now();
    this.wake();
  }

  /** Input about the page or news (the pointer over the window, a new skin): draw again. */
  wake() {
    if (this.stopped) return;
    this.lastInput = this.deps.now();
    this.#show('on');
    this.#schedule();
  }

  /** Asks for one more frame without counting as input (a resize, a page shown again). */
  nudge() {
    if (this.stopped) return;
    this.#show('on');
    this.#schedule();
  }

  #show(state) {
    if (this.state === state) return;
    this.state = state;
    this.deps.shows?.(state);
  }

  stop() {
    this.stopped = true;
    if (this.request !== null) this.deps.cancel(this.request);
    this.request = null;
  }

  #schedule() {
    if (this.request === null) this.request = this.deps.frame(() => this.#tick());
  }

  #tick() {
    this.request = null;
    if (this.stopped) return;
    if (this.deps.hidden()) {
      // Nothing to draw for no one; a nudge when the page shows again goes on.
      this.#show('hidden');
      this.lastDraw = null;
      return;
    }
    const now = this.deps.now();
    const quiet = now - this.lastInput;
    const due =
      this.lastDraw === null ||
      this.deps.eager() ||
      now - this.lastEngaged < EAGER_MS ||
      now - this.lastDraw >= 1000 / IDLE_FPS - 4;
    if (due) {
      const dt = this.lastDraw === null ? 0 : Math.min(0.1, (now - this.lastDraw) / 1000);
      this.lastDraw = now;
      this.deps.draw(dt);
    }
    if (quiet >= REST_AFTER_MS && !this.deps.eager() && this.deps.restful()) {
      this.#show('rest');
      // The next frame after a rest starts afresh instead of catching up on the pause.
      this.lastDraw = null;
      return;
    }
    this.#schedule();
  }
}
