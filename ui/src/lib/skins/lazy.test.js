import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

// The bridge's calls: pending until the test answers them.
let answer;
let answered;
vi.mock('../bridge.js', () => ({ whenAnswered: () => answered }));

describe('the 3-D figures after the first screen', () => {
  // The modules load here, under a limit of their own, so the test below times only its waits:
  // the 3-D module (three.js and the viewer, some 600 kB to transform), which load3d() then
  // finds loaded, and lazy.js itself.
  let lazy;
  beforeAll(async () => {
    await import('./three-stage.js');
    lazy = await import('./lazy.js');
  }, 120_000);
  beforeEach(() => {
    vi.useFakeTimers();
    globalThis.requestAnimationFrame = (fn) => setTimeout(() => fn(performance.now()), 16);
    answered = new Promise((r) => (answer = r));
  });
  afterEach(() => {
    vi.useRealTimers();
    delete globalThis.requestAnimationFrame;
  });

  it('wait for the first screen\'s answers and a paint after them; at most a while; later screens only for a paint', async () => {
    const ran = [];
    lazy.afterFirstScreen(() => ran.push('answered'));
    await vi.advanceTimersByTimeAsync(500);
    expect(ran).toEqual([]);
    answer();
    await vi.advanceTimersByTimeAsync(40);
    expect(ran).toEqual(['answered']);

    // A call that never answers (a slow network) holds it back only so long.
    answered = new Promise(() => {});
    lazy.afterFirstScreen(() => ran.push('capped'));
    await vi.advanceTimersByTimeAsync(lazy.FIRST_SCREEN_CAP_MS - 100);
    expect(ran).toEqual(['answered']);
    await vi.advanceTimersByTimeAsync(200);
    expect(ran).toEqual(['answered', 'capped']);

    // Once the 3-D module is there, a later stage waits for its first paint only.
    vi.useRealTimers();
    await lazy.load3d();
    vi.useFakeTimers();
    lazy.afterFirstScreen(() => ran.push('later'));
    await vi.advanceTimersByTimeAsync(40);
    expect(ran).toEqual(['answered', 'capped', 'later']);
  });
});
