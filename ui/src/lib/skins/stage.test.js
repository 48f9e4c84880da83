import { describe, expect, it } from 'vitest';
import { ComboCounter, focusAfterZoom, shyZone, stageZoom, wheelZoom } from './stage.js';

describe('taps and combos', () => {
  it('makes the figure dizzy at 7 quick taps and faint at 14, then locks for 4.6 s', () => {
    const c = new ComboCounter();
    const poses = [];
    let now = 0;
    for (let i = 1; i <= 30; i++) {
      now += 1000;
      const t = c.tap('body', now, () => 0.9);
      if (t.pose) poses.push([i, t.pose, t.combo]);
    }
    // The lock after the faint keeps the next count from starting it again until 4.6 s passed.
    expect(poses).toEqual([
      [7, 'dizzy', 7],
      [14, 'faint', 14],
      [21, 'dizzy', 7],
      [28, 'faint', 14]
    ]);
    // Taps 0.3 s apart: within the lock after the faint, neither dizzy nor faint comes again.
    const fast = new ComboCounter();
    const quick = [];
    for (let i = 1; i <= 30; i++) {
      const t = fast.tap('body', i * 300, () => 0.9);
      if (t.pose) quick.push([i, t.pose]);
    }
    expect(quick).toEqual([
      [7, 'dizzy'],
      [14, 'faint'],
      [30, 'faint']
    ]);
    const slow = new ComboCounter();
    for (let i = 0; i < 10; i++) expect(slow.tap('head', i * 1300, () => 0.9).combo).toBe(1);
  });

  it('weighs damage by part and doubles it on a critical hit', () => {
    const cases = [
      { part: 'head', rnd: [0.9, 0.1], damage: 3, critical: false },
      { part: 'head', rnd: [0.0, 0.9], damage: 7, critical: true },
      { part: 'leftLeg', rnd: [0.9, 0.9], damage: 2, critical: false },
      { part: 'body', rnd: [0.1, 0.1], damage: 4, critical: true }
    ];
    for (const k of cases) {
      const r = [...k.rnd];
      const t = new ComboCounter().tap(k.part, 0, () => r.shift());
      expect([t.damage, t.critical], JSON.stringify(k)).toEqual([k.damage, k.critical]);
    }
  });
});

describe('zoom and focus', () => {
  it('limits the wheel zoom and recentres at 1 or less', () => {
    expect(wheelZoom(1, -100000)).toBe(2.6);
    expect(wheelZoom(1, 100000)).toBe(0.6);
    expect(focusAfterZoom(12, 0, 5, 1.2, 1)).toBe(0);
    // The point under the pointer stays: y - offset' equals (y - offset) scaled by the zoom.
    expect(focusAfterZoom(12, 0, 0, 1, 1.5)).toBeCloseTo(-4, 6);
    expect(focusAfterZoom(null, 0, 3, 1, 1.5)).toBe(3);
    expect(focusAfterZoom(100, 0, 0, 1, 2.6)).toBe(-18);
  });

  it('sizes the base zoom by the stage', () => {
    expect(stageZoom(300, 400)).toBeCloseTo(0.80625, 5);
    expect(stageZoom(1000, 400)).toBe(0.86);
    expect(stageZoom(100, 400)).toBe(0.5);
    expect(stageZoom(100, 0)).toBe(0.86);
  });
});

describe('shy zones', () => {
  it('tells the zone from the point on the figure and the arm model', () => {
    const cases = [
      [{ x: 0, y: -4, z: -2 }, false, 'shyBack'],
      [{ x: 0, y: -4, z: 2 }, false, 'shyLow'],
      [{ x: 0, y: -4, z: 2 }, true, 'shyGirl'],
      [{ x: 0, y: 5, z: 2 }, true, 'shyGirl'],
      [{ x: 0, y: 5, z: 2 }, false, null],
      [{ x: 5, y: -4, z: 2 }, false, null],
      [{ x: 0, y: 12, z: 4 }, true, null]
    ];
    for (const [p, slim, want] of cases) expect(shyZone(p, slim), JSON.stringify(p) + slim).toBe(want);
  });
});
