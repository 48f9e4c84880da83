// The pose director: once per drawn frame it picks the pose, blends it over the breathing idle
// motion, turns the head to the pointer, adds hit reactions and the swim / fly activities, and
// writes the angles into the viewer's player object.
import { Euler, Quaternion } from 'three';
import { Gaze, POSES, POSE_BY_NAME, clamp, poseValues, smooth } from './poses.js';
import { LimbBender } from './limbs.js';
import { elytraTexture } from './elytra.js';

const { sin, cos, exp, abs, min, max, PI, round } = Math;
const TAU = 2 * PI;
const MAX_DT = 0.1;

/** Shuffled bags of pose names per purpose; a refill never repeats the pose that ended last. */
export class PoseBags {
  constructor({ calm = false, random = Math.random } = {}) {
    this.random = random;
    const open = POSES.filter((p) => !p.special);
    this.names = {
      idle: open.filter((p) => !calm || p.calm).map((p) => p.name),
      dance: open.filter((p) => p.dance).map((p) => p.name),
      any: open.map((p) => p.name)
    };
    this.bags = { idle: [], dance: [], any: [] };
  }

  take(purpose, lastEnded) {
    const bag = this.bags[purpose];
    if (!bag.length) {
      bag.push(...this.names[purpose]);
      for (let i = bag.length - 1; i > 0; i--) {
        const j = Math.floor(this.random() * (i + 1));
        [bag[i], bag[j]] = [bag[j], bag[i]];
      }
      if (bag.length > 1 && bag[bag.length - 1] === lastEnded) [bag[0], bag[bag.length - 1]] = [bag[bag.length - 1], bag[0]];
    }
    return bag.pop();
  }
}

const CHANNELS = [
  'headX', 'headY', 'headZ', 'rArmX', 'rArmZ', 'lArmX', 'lArmZ', 'rElbow', 'rElbowZ', 'lElbow', 'lElbowZ',
  'rLegX', 'rLegZ', 'lLegX', 'lLegZ', 'rKnee', 'lKnee', 'turn', 'lean', 'tilt', 'lift', 'shift', 'cape', 'face', 'w'
];
const HIT_PARTS = ['head', 'body', 'rightArm', 'leftArm', 'rightLeg', 'leftLeg'];
const SHY = ['shyLow', 'shyGirl', 'shyBack'];
const normAngle = (a) => a - TAU * round(a / TAU);
const toward = (v, target, rateUp, rateDown, dt) =>
  v + (target - v) * (1 - exp(-(target < v ? rateDown : rateUp) * dt));

export class PoseDirector extends Gaze {
  constructor(options = {}) {
    super();
    this.calm = !!options.calm;
    this.rare = !!options.rare;
    this.lively = !!options.lively;
    this.idleOn = options.idle !== false;
    this.random = options.random ?? Math.random;
    this.bags = new PoseBags({ calm: this.calm, random: this.random });
    this.clock = 0;
    this.real = 0;
    this.due = this.calm ? 0.6 : this.rare ? 8 : 2.2;
    this.current = null;
    this.queue = null;
    this.chainList = [];
    this.parked = null;
    this.partyOn = false;
    this.kind = null;
    this.lastKind = null;
    this.speed = 1;
    this.attention = 0;
    this.smoothed = null;
    this.capeX = null;
    this.hitState = null;
    this.u = 0;
    this.v = 0;
    this.lastEnded = null;
    this.bender = null;
    this.bentFor = null;
    this.busyAt = -Infinity;
  }

  // ---- what a page tells it ----

  play(name) {
    this.queue = name;
    this.chainList = [];
  }
  interrupt(name) {
    const pose = POSE_BY_NAME.get(name);
    if (!pose) return;
    this.partyOn = false;
    this.queue = null;
    this.chainList = [];
    this.#unwind();
    this.#start(pose, true);
  }
  chain(names) {
    if (!names?.length) return;
    this.queue = names[0];
    this.chainList = names.slice(1);
  }
  wind() {
    if (this.queue || this.chainList.length) this.parked = { queue: this.queue, chain: this.chainList };
    this.queue = null;
    this.chainList = [];
    if (this.current && this.#progress() <= 0.84) this.current.chained = false;
  }
  resume() {
    if (!this.parked) return;
    this.queue = this.parked.queue;
    this.chainList = this.parked.chain;
    this.parked = null;
    if (this.current && this.#progress() <= 0.84 && this.chainList.length && !this.queue) this.current.chained = true;
  }
  unpark() {
    this.parked = null;
  }
  idle() {
    return !this.current && !this.queue;
  }
  /** Nothing to finish: no pose, dance, hit or activity in flight, the last blended out a second ago. */
  rests() {
    return (
      this.idle() &&
      !this.chainList.length &&
      !this.partyOn &&
      !this.kind &&
      this.u === 0 &&
      this.v === 0 &&
      !this.hitState &&
      this.clock - this.busyAt >= 1
    );
  }
  settle(names) {
    if (this.current && names.includes(this.current.pose.name) && this.#progress() < 0.82)
      this.current.start = this.clock - 0.82 * this.current.pose.duration;
  }
  activity(kind) {
    this.kind = kind || null;
    if (this.kind) {
      this.lastKind = this.kind;
      this.partyOn = false;
    }
  }
  party(on) {
    const was = this.partyOn;
    this.partyOn = !!on;
    if (this.partyOn && !was && !(this.current?.pose.dance && !this.current.pose.special)) this.play('*dance');
    if (!this.partyOn && was) this.due = Math.max(this.due, this.clock + 1.5);
  }
  tempo(factor) {
    this.speed = clamp(Number(factor) || 1, 0.5, 1.8);
  }
  hit(part, strength = 1, side = 1) {
    if (!HIT_PARTS.includes(part)) return;
    this.hitState = { at: this.real, part, strength: clamp(strength, 0.3, 2.2), side: side < 0 ? -1 : 1 };
  }

  // ---- the pose state ----

  get playing() {
    return this.current?.pose.name ?? null;
  }

  #progress() {
    return this.current ? (this.clock - this.current.start) / this.current.pose.duration : 0;
  }
  #resolve(name) {
    if (name === '*dance') return POSE_BY_NAME.get(this.bags.take('dance', this.lastEnded));
    if (name === '*any') return POSE_BY_NAME.get(this.bags.take('any', this.lastEnded));
    return POSE_BY_NAME.get(name) ?? null;
  }
  #start(pose, fast) {
    this.current = pose ? { pose, start: this.clock, fast, chained: this.chainList.length > 0 } : null;
  }
  #unwind() {
    if (this.smoothed) this.smoothed.turn -= TAU * round(this.smoothed.turn / TAU);
  }
  #pause() {
    if (this.partyOn) return 0.05;
    const r = this.random();
    if (this.calm) return 1.2 + 1.5 * r;
    if (this.rare) return 15 + 15 * r;
    if (this.lively) return 1.8 + 2.5 * r;
    return 2.6 + 3.8 * r;
  }

  /** Advances the clock and the choice of pose; answers the pose channels and their weight. */
  step(dt) {
    dt = min(max(dt, 0), MAX_DT);
    this.clock += dt * this.speed;
    this.real += dt;
    if (this.kind) {
      this.current = null;
      this.queue = null;
      this.chainList = [];
      this.due = this.clock + 2;
    }
    if (this.queue && !(this.current && this.current.pose.full.includes('turn'))) {
      const pose = this.#resolve(this.queue);
      this.queue = null;
      if (pose) this.#start(pose, false);
    }
    if (!this.current && this.idleOn && !this.kind && this.clock >= this.due)
      this.#start(this.partyOn ? this.#resolve('*dance') : POSE_BY_NAME.get(this.bags.take('idle', this.lastEnded)), false);
    if (this.current && this.#progress() >= 1) {
      const ended = this.current.pose;
      this.lastEnded = ended.name;
      if (ended.full.includes('turn')) this.#unwind();
      this.current = null;
      if (ended.name === 'dizzy' || ended.name === 'faint') this.#start(POSE_BY_NAME.get('recover'), true);
      else if (this.chainList.length) {
        const next = this.#resolve(this.chainList.shift());
        if (next) this.#start(next, true);
      }
      this.due = this.clock + this.#pause();
    }
    if (this.current || this.kind) this.busyAt = this.clock;
    if (!this.current) return { values: {}, w: 0, full: [] };
    const p = clamp(this.#progress(), 0, 1);
    const pose = this.current.pose;
    let w;
    if (this.partyOn && !pose.special) w = smooth(0, 0.07, p) * (1 - smooth(0.93, 1, p));
    else w = smooth(0, this.current.fast ? 0.05 : 0.16, p) * (1 - smooth(this.current.chained ? 0.95 : 0.84, 1, p));
    return { values: poseValues(pose, p, this.clock - this.current.start), w, full: pose.full };
  }

  // ---- one frame on the viewer's player ----

  frame(player, elapsed) {
    const dt = min(max(elapsed, 0), MAX_DT);
    const { values, w, full } = this.step(dt);
    const playing = !!this.current;

    // Attention and the look.
    const want = playing || this.partyOn ? 0 : this.idleOn ? clamp((this.due - this.clock) / 0.9, 0, 1) : 1;
    this.attention = toward(this.attention, want, 1.8, 3.2, dt);
    const k = 1 - 0.0025 ** dt;
    this.lookAt.x += (this.target.x - this.lookAt.x) * k;
    this.lookAt.y += (this.target.y - this.lookAt.y) * k;

    // Per-channel smoothing of the weighted pose values.
    const targets = {};
    for (const c of CHANNELS) targets[c] = c === 'w' ? w : full.includes(c) ? (values[c] ?? 0) : (values[c] ?? 0) * w;
    if (!this.smoothed) this.smoothed = targets;
    else {
      const f = 1 - 0.00002 ** dt;
      for (const c of CHANNELS) this.smoothed[c] += (targets[c] - this.smoothed[c]) * f;
    }
    const S = this.smoothed;
    const sw = S.w;
    const c = this.clock;
    const a = this.attention;
    const lx = this.lookAt.x;
    const ly = this.lookAt.y;

    // The breathing idle base.
    const b = sin(1.7 * c);
    const r = sin(0.55 * c);
    const base = {
      headX: 0.03 * sin(0.5 * c) + 0.012 * b + 0.45 * ly * a * (1 - sw),
      headY: 0.09 * sin(0.31 * c) + 0.75 * lx * a * (1 - sw),
      headZ: 0.02 * sin(0.43 * c),
      rArmX: 0.03 * sin(0.9 * c),
      lArmX: -0.03 * sin(0.9 * c),
      rArmZ: -0.07 - 0.018 * (b + 1),
      lArmZ: 0.07 + 0.018 * (b + 1),
      rLegX: -0.03,
      lLegX: -0.03,
      rElbow: -0.14 - 0.015 * (b + 1),
      lElbow: -0.14 - 0.015 * (b + 1),
      rKnee: 0.06,
      lKnee: 0.06,
      tilt: 0.012 * r
    };
    const out = {};
    for (const ch of CHANNELS) {
      if (ch === 'w') continue;
      const bv = base[ch] ?? 0;
      out[ch] = full.includes(ch) || ch === 'turn' ? bv + S[ch] : bv * (1 - 0.6 * sw) + S[ch];
    }

    // Facing the viewer whatever the player's own turning of the model.
    const yaw = normAngle(player.parent?.rotation.y ?? 0);
    const face = clamp(S.face, 0, 1);
    out.headX += (0.04 - out.headX) * face;
    out.headY += (-0.35 * yaw - out.headY) * face;
    out.turn += -0.65 * yaw * face;

    this.#write(player, out, b);
    this.#hitReaction(player, dt);
    this.#cape(player, out.cape, dt);
    this.#activities(player, dt);
  }

  #write(player, o, b) {
    const skin = player.skin;
    if (!this.bender || this.bentFor !== skin) {
      this.bender = new LimbBender(skin);
      this.bentFor = skin;
    }
    this.bender.sync();
    skin.head.rotation.set(o.headX, o.headY, o.headZ);
    skin.head.position.y = 0.06 * b;
    skin.body.rotation.set(0, 0, 0);
    skin.body.scale.set(1 + 0.008 * b, 1, 1 + 0.02 * b);
    skin.rightArm.rotation.set(o.rArmX, 0, o.rArmZ);
    skin.leftArm.rotation.set(o.lArmX, 0, o.lArmZ);
    skin.rightArm.position.y = -2 + 0.08 * b;
    skin.leftArm.position.y = -2 + 0.08 * b;
    skin.rightLeg.rotation.set(o.rLegX, 0, o.rLegZ);
    skin.leftLeg.rotation.set(o.lLegX, 0, o.lLegZ);
    this.bender.bend('rightArm', o.rElbow, o.rElbowZ);
    this.bender.bend('leftArm', o.lElbow, o.lElbowZ);
    this.bender.bend('rightLeg', o.rKnee);
    this.bender.bend('leftLeg', o.lKnee);
    player.rotation.order = 'YXZ';
    player.rotation.set(o.lean, o.turn, o.tilt);
    player.position.set(o.shift, o.lift, 0);
    player.scale.setScalar(1);
  }

  #hitReaction(player, dt) {
    const h = this.hitState;
    const tint = (k) => {
      player.traverse((obj) => {
        const mats = obj.material ? (Array.isArray(obj.material) ? obj.material : [obj.material]) : [];
        for (const m of mats) m.color?.setRGB(1, 1 - 0.62 * k, 1 - 0.62 * k);
      });
    };
    if (!h) return;
    const d = this.real - h.at;
    if (d > 1.2) {
      this.hitState = null;
      player.position.z = 0;
      tint(0);
      return;
    }
    const e = exp(-6.5 * d) * h.strength;
    const bounce = sin(PI * min(1, 9 * d)) * h.strength;
    const weight = h.part === 'head' ? 1 : 0.35;
    const skin = player.skin;
    skin.head.rotation.x += -0.75 * e * weight;
    skin.head.rotation.z += 0.3 * h.side * e * weight;
    player.rotation.x += -0.32 * e * (h.part === 'body' ? 1.3 : 1);
    player.rotation.z += 0.16 * h.side * e;
    player.position.z = -1.6 * e;
    if (d < 0.35) player.position.y += 0.7 * bounce;
    skin.rightArm.rotation.z += -0.55 * e * (h.part === 'rightArm' ? 2 : 1);
    skin.leftArm.rotation.z += 0.55 * e * (h.part === 'leftArm' ? 2 : 1);
    skin.rightArm.rotation.x += 0.35 * e;
    skin.leftArm.rotation.x += 0.35 * e;
    if (h.part === 'rightLeg' || h.part === 'leftLeg') skin[h.part].rotation.x += 0.7 * e;
    tint(d < 0.45 ? 1 - d / 0.45 : 0);
  }

  #cape(player, swing, dt) {
    const c = this.clock;
    const target = 0.2 + 0.03 * sin(1.3 * c) + 0.012 * sin(3.1 * c) + swing;
    this.capeX = this.capeX === null ? target : this.capeX + (target - this.capeX) * (1 - 0.00002 ** dt);
    player.cape.rotation.x = this.capeX;
  }

  #activities(player, dt) {
    const on = !!this.kind;
    const fly = this.kind === 'fly';
    const blend = (v, to, base) => {
      const n = v + (to - v) * (1 - base ** dt);
      return abs(n - to) < 0.002 ? to : n;
    };
    this.u = blend(this.u, on ? 1 : 0, 0.06);
    this.v = blend(this.v, fly ? 1 : 0, 0.18);
    const u = this.u;
    const c = this.clock;
    const skin = player.skin;
    player.scale.setScalar(1 - 0.24 * u);
    if (u > 0) {
      const lerp = (obj, key, to) => (obj[key] += (to - obj[key]) * u);
      const rot = (obj, x, y, z) => {
        lerp(obj.rotation, 'x', x);
        lerp(obj.rotation, 'y', y);
        lerp(obj.rotation, 'z', z);
      };
      if (this.lastKind === 'swim') {
        const k = 14 * c;
        const cc = k % 26;
        let R;
        let L;
        let swing;
        if (cc < 14) {
          const e = (cc * cc - 65 * cc) / -714;
          R = PI - 1.8707964 * e;
          L = PI + 1.8707964 * e;
          swing = 0;
        } else if (cc < 22) {
          const e = (cc - 14) / 8;
          swing = (PI / 2) * e;
          R = 1.2707963 + 1.8707964 * e;
          L = 5.012389 - 1.8707964 * e;
        } else {
          swing = PI / 2 - ((PI / 2) * (cc - 22)) / 4;
          R = L = PI;
        }
        rot(player, PI / 2, -1.25, 0);
        lerp(player.position, 'x', 0);
        lerp(player.position, 'y', 0.35 * sin(1.3 * c));
        rot(skin.head, -PI / 4, 0, 0);
        for (const [arm, angle] of [
          [skin.rightArm, R],
          [skin.leftArm, L]
        ]) {
          const q = new Quaternion().setFromEuler(new Euler(swing, -PI, -angle, 'ZYX'));
          arm.quaternion.slerp(q, u);
        }
        rot(skin.rightLeg, 0.3 * cos(k / 3), 0, 0);
        rot(skin.leftLeg, 0.3 * cos(k / 3 + PI), 0, 0);
        for (const limb of ['rightArm', 'leftArm', 'rightLeg', 'leftLeg']) this.bender.bend(limb, this.#bent(limb) * (1 - u));
        lerp(player.cape.rotation, 'x', 0.1);
      } else if (this.lastKind === 'fly') {
        const i = sin(0.9 * c);
        rot(player, 1.3 + 0.05 * sin(1.4 * c), -1.15 + 0.18 * i, 0.3 * i);
        lerp(player.position, 'x', 0);
        lerp(player.position, 'y', 1.2 * sin(1.4 * c));
        rot(skin.head, -0.85, -0.15 * i, 0);
        rot(skin.rightArm, 0.18, 0, -0.32 - 0.05 * i);
        rot(skin.leftArm, 0.18, 0, 0.32 - 0.05 * i);
        rot(skin.rightLeg, 0.06, 0, -0.03);
        rot(skin.leftLeg, 0.06, 0, 0.03);
        this.bender.bend('rightArm', -0.12 * u + this.#bent('rightArm') * (1 - u));
        this.bender.bend('leftArm', -0.12 * u + this.#bent('leftArm') * (1 - u));
        this.bender.bend('rightLeg', 0.08 * u + this.#bent('rightLeg') * (1 - u));
        this.bender.bend('leftLeg', 0.08 * u + this.#bent('leftLeg') * (1 - u));
      }
    }
    this.#elytra(player);
  }

  #bent(limb) {
    return this.bender.angle(limb)?.x ?? 0;
  }

  #elytra(player) {
    const v = this.v;
    const cape = player.cape;
    const elytra = player.elytra;
    if (v > 0) {
      if (!elytra.map) elytra.map = elytraTexture();
      const e = smooth(0, 0.45, v);
      const n = smooth(0.4, 0.85, v);
      const r = smooth(0.6, 1, v);
      cape.visible = !!cape.map && e < 0.999;
      cape.scale.set(1 - 0.35 * e, max(0.001, 1 - e), 1);
      cape.rotation.x += (0.02 - cape.rotation.x) * e;
      elytra.visible = n > 0.001;
      elytra.scale.setScalar(max(0.001, n + 0.14 * sin(PI * n)));
      const wing = elytra.leftWing.rotation;
      wing.x = 0.2617994 + (0.349 - 0.2617994) * r;
      wing.z = 0.2617994 + (PI / 2 - 0.14 - 0.1 * sin(2.3 * this.clock) - 0.2617994) * r;
      elytra.updateRightWing();
      this.elytraOut = true;
    } else if (this.elytraOut) {
      this.elytraOut = false;
      cape.scale.set(1, 1, 1);
      cape.visible = !!cape.map;
      elytra.visible = false;
      elytra.scale.setScalar(1);
      elytra.resetJoints();
    }
  }
}

export { SHY as SHY_POSES };
