import { describe, expect, it } from 'vitest';
import { DrawPacer, EAGER_MS, IDLE_FPS, REST_AFTER_MS } from './pacing.js';

// A display at 60 frames a second with a clock of its own; the figure's state is set by the test.
function display() {
  let time = 0;
  let queued = [];
  let next = 1;
  const d = {
    draws: [],
    restful: true,
    eager: false,
    hidden: false,
    pacer: null,
    deps: {
      now: () => time,
      frame: (fn) => (queued.push({ id: next, fn }), next++),
      cancel: (id) => (queued = queued.filter((q) => q.id !== id)),
      draw: (dt) => d.draws.push({ at: time, dt }),
      restful: () => d.restful,
      eager: () => d.eager,
      hidden: () => d.hidden
    },
    // Runs the display for ms milliseconds; answers the draws made meanwhile.
    run(ms) {
      const from = d.draws.length;
      for (const end = time + ms; time < end; ) {
        time += 1000 / 60;
        const due = queued;
        queued = [];
        for (const q of due) q.fn();
      }
      return d.draws.slice(from);
    },
    get waiting() {
      return queued.length;
    }
  };
  d.pacer = new DrawPacer(d.deps);
  return d;
}

const rate = (draws, ms) => (draws.length * 1000) / ms;

describe('draw pacer', () => {
  it('draws every frame after input on the figure, at the idle rate later, and rests when nothing is left to finish', () => {
    const d = display();
    d.pacer.engage();
    const eager = d.run(EAGER_MS - 100);
    expect(rate(eager, EAGER_MS - 100)).toBeGreaterThan(55);
    expect(eager[0].dt).toBe(0);
    const idle = d.run(REST_AFTER_MS - EAGER_MS - 200);
    expect(rate(idle, REST_AFTER_MS - EAGER_MS - 200)).toBeGreaterThan(IDLE_FPS - 3);
    expect(rate(idle, REST_AFTER_MS - EAGER_MS - 200)).toBeLessThan(IDLE_FPS + 6);
    d.run(400);
    expect(d.pacer.resting).toBe(true);
    expect(d.waiting).toBe(0);
    expect(d.run(10000)).toEqual([]);
  });

  it('draws at the idle rate for a pointer moving elsewhere on the page', () => {
    const d = display();
    d.pacer.wake();
    const idle = d.run(2000);
    expect(rate(idle, 2000)).toBeGreaterThan(IDLE_FPS - 3);
    expect(rate(idle, 2000)).toBeLessThan(IDLE_FPS + 6);
  });

  it('wakes on input: a pointer after the rest draws again, starting afresh', () => {
    const d = display();
    d.pacer.wake();
    d.run(REST_AFTER_MS + 500);
    expect(d.pacer.resting).toBe(true);
    d.pacer.engage();
    const after = d.run(500);
    expect(after.length).toBeGreaterThan(25);
    expect(after[0].dt).toBe(0);
    expect(d.pacer.resting).toBe(false);
  });

  const keepsDrawing = [
    { name: 'a pose still playing', set: (d) => (d.restful = false), fps: [IDLE_FPS - 3, IDLE_FPS + 6] },
    { name: 'an activity or effects', set: (d) => (d.eager = true), fps: [55, 61] }
  ];
  for (const c of keepsDrawing)
    it(`does not rest with ${c.name}, and rests once it is over`, () => {
      const d = display();
      c.set(d);
      d.pacer.wake();
      d.run(REST_AFTER_MS);
      const late = d.run(3000);
      expect(rate(late, 3000)).toBeGreaterThan(c.fps[0]);
      expect(rate(late, 3000)).toBeLessThan(c.fps[1]);
      d.restful = true;
      d.eager = false;
      d.run(100);
      expect(d.pacer.resting).toBe(true);
      expect(d.run(2000)).toEqual([]);
    });

  it('draws nothing while the page is hidden; a nudge when it shows draws once and rests again', () => {
    const d = display();
    const states = [];
    d.deps.shows = (s) => states.push(s);
    d.pacer.wake();
    d.run(300);
    d.hidden = true;
    expect(d.run(2000)).toEqual([]);
    expect(d.waiting).toBe(0);
    d.hidden = false;
    d.run(REST_AFTER_MS);
    d.pacer.nudge();
    expect(d.run(1000).length).toBe(1);
    expect(d.pacer.resting).toBe(true);
    expect(states).toEqual(['hidden', 'on', 'rest']);
  });

  it('never draws again once stopped', () => {
    const d = display();
    d.pacer.wake();
    d.run(100);
    d.pacer.stop();
    d.pacer.wake();
    d.pacer.nudge();
    expect(d.run(1000)).toEqual([]);
  });
});
