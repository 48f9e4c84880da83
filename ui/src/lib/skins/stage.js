// The skin stage's pure rules: zoom, hits and combos, the shy zones, the look and the shadow.
import { clamp } from './poses.js';

export const HIT_WEIGHTS = { head: 3, body: 2, rightArm: 1, leftArm: 1, rightLeg: 1, leftLeg: 1 };
export const COMBO_WINDOW_MS = 1300;
export const SHY_EVERY_MS = 3400;
export const SHY_HOLD_MS = 180;
export const FAINT_LOCK_MS = 4600;
export const TAP_TRAVEL_PX = 4;

/** The base zoom of a stage of width w and height h. */
export const stageZoom = (w, h) => clamp(w / Math.max(1, h) / 0.8 * 0.86, 0.5, 0.86);

/** The figure's part a hit object belongs to, looked up through its parents. */
export function partOf(object) {
  for (let o = object; o; o = o.parent) {
    if (o.name in HIT_WEIGHTS) return o.name;
    if (o.name === 'cape' || o.name === 'elytra') return 'body';
  }
  return null;
}

/** Visible when the object and all its parents are. */
export function shown(object) {
  for (let o = object; o; o = o.parent) if (!o.visible) return false;
  return true;
}

/**
 * Taps and their combo: one call per tap on a part. Answers what the tap does: the combo, a
 * critical hit, the damage, the strength, and the pose it starts ("dizzy", "faint" or none).
 */
export class ComboCounter {
  combo = 0;
  lastTap = -Infinity;
  lockedUntil = -Infinity;

  tap(part, now, random = Math.random) {
    this.combo = now - this.lastTap < COMBO_WINDOW_MS ? this.combo + 1 : 1;
    this.lastTap = now;
    const critical = random() < 0.18 + Math.min(0.25, 0.02 * this.combo);
    const damage = HIT_WEIGHTS[part] * (critical ? 2 : 1) + (random() < 0.5 ? 0 : 1);
    const strength = (critical ? 1.7 : 1) + Math.min(0.6, 0.06 * this.combo);
    const combo = this.combo;
    let pose = null;
    if (now >= this.lockedUntil) {
      if (this.combo >= 14) {
        this.lockedUntil = now + FAINT_LOCK_MS;
        this.combo = 0;
        pose = 'faint';
      } else if (this.combo === 7) pose = 'dizzy';
    }
    return { combo, critical, damage, strength, pose };
  }
}

/** The shy zone of a point on the figure in the player's own coordinates, or null. */
export function shyZone(p, slim) {
  const inside = Math.abs(p.x) < 4.5;
  if (!inside) return null;
  if (p.z < 0 && p.y > -8 && p.y < -1) return 'shyBack';
  if (p.z > 0 && p.y > -7.5 && p.y < -1.5) return slim ? 'shyGirl' : 'shyLow';
  if (slim && p.z > 0 && p.y > 2.5 && p.y < 8) return 'shyGirl';
  return null;
}

/** The new zoom factor after a wheel turn, within 0.6..2.6 times the base zoom. */
export const wheelZoom = (factor, deltaY) => clamp(factor * Math.exp(-0.0015 * deltaY), 0.6, 2.6);

/** The vertical focus after a zoom, keeping the point under the pointer (at height y) in place. */
export function focusAfterZoom(y, offset, target, previous, factor) {
  if (factor <= 1) return 0;
  if (y === null || y === undefined) return target;
  const r = y - offset;
  return clamp(((r + target) * previous) / factor - r, -18, 18);
}

/** The look target from a pointer position over a box (stage or card). */
export const lookFrom = (px, py, box, yBase = 0.3, xk = 2.2, yk = 1.4) => ({
  x: ((px - box.left) / box.width - 0.5) * xk,
  y: ((py - box.top) / box.height - yBase) * yk
});

/** Sparks of a hit around (x, y). */
export function hitSparks(x, y, critical, random = Math.random) {
  const count = critical ? 16 : 9;
  return Array.from({ length: count }, (_, i) => {
    const angle = (2 * Math.PI * i) / count + 0.6 * random();
    const speed = (critical ? 70 : 45) + 35 * random();
    return {
      kind: 'spark',
      x,
      y,
      dx: Math.cos(angle) * speed,
      dy: Math.sin(angle) * speed - 20,
      hue: critical ? 45 + 15 * random() : 20 * random()
    };
  });
}
