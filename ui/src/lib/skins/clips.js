// The calm figure of the sidebar: baked idle clips on a small rig, played with cross-fades
// instead of the pose director.
import { Euler, Quaternion, Vector3 } from 'three';
import { Gaze, clamp } from './poses.js';

const { sin, exp, PI } = Math;

export const RIG = {
  Orbit: { t: [0, 0.75, 0], r: [0, 0, 0, 1] },
  Body: { t: [0, 0, 0], r: [0, 0, 0, 1], parent: 'Orbit' },
  Head: { t: [0, 0.75, 0], r: [0, 0, 0, 1], parent: 'Body' },
  Right_Arm: { t: [0.3125, 0.625, 0], r: [0.0872, 0, 0, 0.9962], parent: 'Body' },
  Left_Arm: { t: [-0.3125, 0.625, 0], r: [-0.0872, 0, 0, 0.9962], parent: 'Body' },
  Cape: { t: [0, 0.75, 0.125], r: [0, 0.9914, -0.1305, 0], parent: 'Body' },
  Right_Leg: { t: [0.1187, 0, 0], r: [-0.0872, 0, 0, 0.9962], parent: 'Orbit' },
  Left_Leg: { t: [-0.1187, 0, 0], r: [0.0872, 0, 0, 0.9962], parent: 'Orbit' }
};
const NODES = Object.keys(RIG);
const STEP = 0.0333;

// A rest rotation turned further by Euler angles (x, y, z).
function turned(node, x, y, z) {
  const q = new Quaternion(...RIG[node].r).multiply(new Quaternion().setFromEuler(new Euler(x, y, z)));
  return [q.x, q.y, q.z, q.w];
}
function bake(seconds, tracks) {
  const samples = Math.round(seconds / STEP) + 1;
  return tracks.map(([node, path, fn]) => ({
    node,
    path,
    start: 0,
    step: STEP,
    values: Array.from({ length: samples }, (_, i) => fn(Math.min(1, (i * STEP) / seconds))).flat()
  }));
}
const breath = (p) => sin(2 * PI * p);
const ease = (p) => sin(PI * p) ** 2;

export const IDLE_CLIPS = {
  idle: bake(3, [['Body', 't', (p) => [0, 0.006 * breath(p), 0]]]),
  // Looks over the shoulder.
  idle_sub_1: bake(3, [
    ['Body', 't', (p) => [0, 0.006 * breath(p), 0]],
    ['Head', 'r', (p) => turned('Head', 0.1 * ease(p), 0.7 * sin(2 * PI * p) * ease(p), 0)]
  ]),
  // Swings the arms.
  idle_sub_2: bake(3, [
    ['Body', 't', (p) => [0, 0.006 * breath(p), 0]],
    ['Right_Arm', 'r', (p) => turned('Right_Arm', -0.35 * sin(4 * PI * p) * ease(p), 0, 0)],
    ['Left_Arm', 'r', (p) => turned('Left_Arm', 0.35 * sin(4 * PI * p) * ease(p), 0, 0)]
  ]),
  // Shifts the weight from leg to leg.
  idle_sub_3: bake(3, [
    ['Body', 't', (p) => [0.02 * sin(2 * PI * p) * ease(p), 0.006 * breath(p), 0]],
    ['Right_Leg', 'r', (p) => turned('Right_Leg', 0, 0, 0.08 * sin(2 * PI * p) * ease(p))],
    ['Left_Leg', 'r', (p) => turned('Left_Leg', 0, 0, 0.08 * sin(2 * PI * p) * ease(p))]
  ]),
  // A little jump of surprise when tapped.
  interact: bake(0.8333, [
    ['Orbit', 't', (p) => [0, 0.75 + 0.12 * sin(PI * p), 0]],
    ['Head', 'r', (p) => turned('Head', -0.3 * sin(PI * p), 0, 0)],
    ['Right_Arm', 'r', (p) => turned('Right_Arm', 0, 0, 0.6 * sin(PI * p))],
    ['Left_Arm', 'r', (p) => turned('Left_Arm', 0, 0, -0.6 * sin(PI * p))]
  ])
};

export const clipLength = (clip) => Math.max(...clip.map((tr) => tr.start + tr.step * (tr.values.length / (tr.path === 't' ? 3 : 4) - 1)));

/** One track at time t: the two samples around it, interpolated by the fraction. */
export function sampleTrack(track, t) {
  const size = track.path === 't' ? 3 : 4;
  const samples = track.values.length / size;
  const c = clamp((t - track.start) / track.step, 0, samples - 1);
  const i = Math.min(Math.floor(c), samples - 2);
  const f = c - i;
  const a = track.values.slice(i * size, i * size + size);
  const b = track.values.slice((i + 1) * size, (i + 2) * size);
  if (size === 3) return a.map((v, k) => v + (b[k] - v) * f);
  const q = new Quaternion(...a).slerp(new Quaternion(...b), f);
  return [q.x, q.y, q.z, q.w];
}

/** The rig's local pose of a clip at time t: every node's translation and rotation. */
export function sampleClip(clip, t) {
  const pose = Object.fromEntries(NODES.map((n) => [n, { t: [...RIG[n].t], r: [...RIG[n].r] }]));
  for (const track of clip) pose[track.node][track.path] = sampleTrack(track, t);
  return pose;
}

function blendPose(a, b, k) {
  const out = {};
  for (const n of NODES) {
    const q = new Quaternion(...a[n].r).slerp(new Quaternion(...b[n].r), k);
    out[n] = { t: a[n].t.map((v, i) => v + (b[n].t[i] - v) * k), r: [q.x, q.y, q.z, q.w] };
  }
  return out;
}

/** World positions and rotations of the rig's nodes. */
export function worldPose(pose) {
  const world = {};
  for (const n of NODES) {
    const parent = RIG[n].parent ? world[RIG[n].parent] : { t: new Vector3(), r: new Quaternion() };
    const t = new Vector3(...pose[n].t).applyQuaternion(parent.r).add(parent.t);
    world[n] = { t, r: parent.r.clone().multiply(new Quaternion(...pose[n].r)) };
  }
  return world;
}

const PARTS = { Head: 'head', Body: 'body', Right_Arm: 'rightArm', Left_Arm: 'leftArm', Right_Leg: 'rightLeg', Left_Leg: 'leftLeg' };
const SUBS = ['idle_sub_1', 'idle_sub_2', 'idle_sub_3'];

export class IdleClipPlayer extends Gaze {
  constructor({ random = Math.random } = {}) {
    super();
    this.random = random;
    this.clock = 0;
    this.clip = 'idle';
    this.clipStart = 0;
    this.due = 8;
    this.lastSub = null;
    this.from = null;
    this.fadeStart = 0;
    this.attention = 0.35;
    this.lastPose = null;
  }
  interact() {
    if (this.clip !== 'interact') this.#switch('interact');
  }
  /** Nothing to finish: the plain idle loop plays and the last change has faded over. */
  rests() {
    return this.clip === 'idle' && this.clock - this.fadeStart >= 0.2;
  }
  #switch(name) {
    this.from = this.lastPose;
    this.fadeStart = this.clock;
    this.clip = name;
    this.clipStart = this.clock;
  }

  /** Advances the clock; answers the rig's local pose. */
  step(dt) {
    dt = Math.min(Math.max(dt, 0), 0.1);
    this.clock += dt;
    const t = this.clock - this.clipStart;
    if (this.clip === 'idle') {
      if (this.clock >= this.due) {
        const choices = SUBS.filter((s) => s !== this.lastSub);
        this.lastSub = choices[Math.floor(this.random() * choices.length)];
        this.#switch(this.lastSub);
      }
    } else if (t >= clipLength(IDLE_CLIPS[this.clip])) {
      this.#switch('idle');
      this.due = this.clock + 8;
    }
    const clip = IDLE_CLIPS[this.clip];
    const local = this.clip === 'idle' ? (this.clock - this.clipStart) % 3 : this.clock - this.clipStart;
    let pose = sampleClip(clip, local);
    const fade = (this.clock - this.fadeStart) / 0.2;
    if (this.from && fade < 1) pose = blendPose(this.from, pose, clamp(fade, 0, 1));
    this.lastPose = pose;
    return pose;
  }

  frame(player, elapsed) {
    const dt = Math.min(Math.max(elapsed, 0), 0.1);
    const world = worldPose(this.step(dt));
    const want = this.clip === 'idle' ? 0.35 + 0.65 * clamp((this.due - this.clock) / 0.9, 0, 1) : 0.35;
    this.attention += (want - this.attention) * (1 - exp(-(want < this.attention ? 3.2 : 1.8) * dt));
    const k = 1 - exp(-6 * dt);
    this.lookAt.x += (this.target.x - this.lookAt.x) * k;
    this.lookAt.y += (this.target.y - this.lookAt.y) * k;
    const skin = player.skin;
    for (const [node, part] of Object.entries(PARTS)) {
      const w = world[node];
      const at = node === 'Body' ? new Vector3(0, 0.375, 0).applyQuaternion(w.r).add(w.t) : w.t;
      skin[part].position.set(-at.x * 16, (at.y - 1.5) * 16, -at.z * 16);
      skin[part].quaternion.set(-w.r.x, w.r.y, -w.r.z, w.r.w);
    }
    const cape = world.Cape;
    player.cape.position.set(-cape.t.x * 16, (cape.t.y - 1.5) * 16 + 8, -cape.t.z * 16);
    player.cape.quaternion.set(-cape.r.x, cape.r.y, -cape.r.z, cape.r.w);
    const a = this.attention;
    skin.head.rotateY(0.75 * this.lookAt.x * a);
    skin.head.rotateX(0.45 * this.lookAt.y * a);
  }
}

