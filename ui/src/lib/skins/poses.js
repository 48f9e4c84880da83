// The figure's poses: each is a function of its progress p (0..1) and its seconds s, answering
// the channels it moves (angles in radians, offsets in model pixels). Missing channels are 0.

export const clamp = (x, a, b) => Math.min(b, Math.max(a, x));
export function smooth(a, b, x) {
  const t = clamp((x - a) / (b - a), 0, 1);
  return t * t * (3 - 2 * t);
}
export const easeInOutCubic = (x) => (x < 0.5 ? 4 * x * x * x : 1 - (2 - 2 * x) ** 3 / 2);
export const bump = (x) => Math.sin(Math.PI * clamp(x, 0, 1));

const { sin, cos, abs, max, min, floor, PI } = Math;
const TAU = 2 * PI;
// A held shape faded in and out.
const hold = (p, a = 0.12, b = 0.88) => smooth(0, a, p) * (1 - smooth(b, 1, p));
// Weight of the window [a, b) of the progress, faded over f at both ends.
const win = (p, a, b, f = 0.025) => smooth(a - f, a + f, p) - smooth(b - f, b + f, p);
const scale = (o, k) => Object.fromEntries(Object.entries(o).map(([c, v]) => [c, v * k]));
const mix = (...parts) => {
  const out = {};
  for (const part of parts) for (const [c, v] of Object.entries(part)) out[c] = (out[c] ?? 0) + v;
  return out;
};

const lookAround = (p) => ({ headY: 0.65 * sin(TAU * p), headX: -0.08 * bump(p), headZ: 0.05 * sin(TAU * p) });

function wave(p, s) {
  const w = smooth(0, 0.12, p) * (1 - smooth(0.88, 1, p));
  return {
    rArmZ: -1.75 * w + 0.06 * w * sin(9 * s),
    rArmX: -0.3 * w,
    rElbow: -0.25 * w,
    rElbowZ: (-1.25 + 0.42 * sin(9 * s)) * w,
    headZ: 0.08 * w,
    tilt: -0.025 * w,
    face: w
  };
}

function spin(p) {
  const q = 0.35 * sin(10 * PI * p) * bump(p);
  return { turn: TAU * easeInOutCubic(p), rLegX: q, lLegX: -q, rArmX: -0.8 * q, lArmX: 0.8 * q, cape: 0.35 * bump(p) };
}

function hop(p) {
  const up = max(0, sin(PI * clamp((p - 0.2) / 0.6, 0, 1)));
  const land = (p < 0.2 ? bump(p / 0.2) : 0) + (p > 0.8 ? bump((p - 0.8) / 0.2) : 0);
  return {
    lift: 2.4 * up - 0.6 * land,
    rArmZ: -0.5 * up,
    lArmZ: 0.5 * up,
    rElbow: -0.5 * up,
    lElbow: -0.5 * up,
    rLegX: -0.15 * up - 0.3 * land,
    lLegX: -0.55 * up - 0.3 * land,
    rKnee: 0.25 * up + 0.6 * land,
    lKnee: 1.25 * up + 0.6 * land,
    headX: -0.15 * up,
    cape: 0.5 * up
  };
}

const MACARENA = [
  [-1.5, 0, 0, 0.1],
  [-1.5, 0, -1.5, 0],
  [-1.4, 0.9, -1.5, 0],
  [-1.4, 0.9, -1.4, -0.9],
  [-2.6, 0.6, -1.4, -0.9],
  [-2.6, 0.6, -2.6, -0.6],
  [0.2, 0.3, -2.6, -0.6],
  [0.2, 0.3, 0.2, -0.3]
];
function macarena(p, s) {
  const i = min(7, floor(8 * p));
  const [rArmX, rArmZ, lArmX, lArmZ] = MACARENA[i];
  const r = 0.5 * sin(6 * s);
  const last = i === 7;
  return {
    rArmX,
    rArmZ,
    lArmX,
    lArmZ,
    shift: (last ? 1.6 : 0.4) * r,
    tilt: -0.05 * r,
    headZ: 0.1 * r,
    lift: last ? 0.3 * abs(sin(6 * s)) : 0
  };
}

function yablochko(p, s) {
  const a = s * (5 + 0.28 * s);
  const beat = sin(a);
  const hands = { rArmZ: -0.35, lArmZ: 0.35, rArmX: -0.9, lArmX: -0.9, rElbow: -1.3, lElbow: -1.3 };
  const phases = [
    // Arms folded, stamping in place.
    mix(hands, { rLegX: -0.35 * max(0, beat), lLegX: -0.35 * max(0, -beat), lift: 0.4 * abs(beat), headZ: 0.08 * beat }),
    // Hands on the hips, heel kicks forward.
    { rArmZ: -0.7, lArmZ: 0.7, rElbow: -1.6, lElbow: -1.6, rLegX: -0.8 * max(0, beat), lLegX: -0.8 * max(0, -beat), tilt: 0.06 * beat },
    // The squat with a full turn.
    mix(hands, { lift: -4, rKnee: 1.6, lKnee: 1.6, rLegX: -0.9 + 0.5 * beat, lLegX: -0.9 - 0.5 * beat, turn: TAU * smooth(0.32, 0.62, p) }),
    // Hauling the rope, ending a whole turn round.
    { turn: TAU, rArmX: -1.2 - 0.5 * beat, lArmX: -1.2 + 0.5 * beat, rElbow: -0.8, lElbow: -0.8, lean: 0.15, rLegX: 0.2 * beat, lLegX: -0.2 * beat },
    // The jump with the arms up.
    { turn: TAU, lift: 2.2 * max(0, sin(PI * clamp((p - 0.75) / 0.25, 0, 1) * 3)), rArmZ: -2.4, lArmZ: 2.4, rLegZ: -0.25, lLegZ: 0.25, face: 1 }
  ];
  const marks = [0, 0.15, 0.32, 0.62, 0.75, 1.2];
  const out = {};
  phases.forEach((ph, i) => {
    const w = i === 0 ? 1 - smooth(marks[1] - 0.025, marks[1] + 0.025, p) : win(p, marks[i], marks[i + 1]);
    for (const [c, v] of Object.entries(ph)) out[c] = (out[c] ?? 0) + v * w;
  });
  out.turn = p < 0.32 ? 0 : p < 0.62 ? TAU * smooth(0.32, 0.62, p) : TAU;
  return out;
}

function dizzy(p, s) {
  const n = 1 - smooth(0.85, 1, p);
  const r = 6 * s;
  return {
    headX: 0.22 * n * sin(r),
    headZ: 0.25 * n * cos(r),
    tilt: 0.12 * n * sin(r / 2),
    lean: 0.08 * n * cos(r / 2),
    rArmZ: -0.5 * n + 0.2 * sin(r),
    lArmZ: 0.5 * n + 0.2 * cos(r),
    rLegZ: -0.12 * n,
    lLegZ: 0.12 * n,
    shift: 0.6 * n * sin(r / 2)
  };
}

function faint(p) {
  const t = smooth(0.05, 0.22, p) * (1 - smooth(0.7, 0.92, p));
  const n = p > 0.7 ? bump((p - 0.7) / 0.25) : 0;
  return {
    lean: -0.95 * t,
    lift: -4.5 * t + 0.6 * n,
    headX: -0.55 * t,
    headZ: 0.3 * t,
    rArmZ: -1.5 * t,
    lArmZ: 1.5 * t,
    rArmX: -0.3 * t,
    rLegX: -0.7 * t,
    lLegX: -0.5 * t,
    cape: 0.7 * t
  };
}

// A held shape, faded in and out, with an optional rhythm added while it is held.
const held =
  (shape, rhythm = null, a = 0.12, b = 0.88) =>
  (p, s) => {
    const w = hold(p, a, b);
    return rhythm ? mix(scale(shape, w), scale(rhythm(p, s), w)) : scale(shape, w);
  };
// Arm swings of a dance step.
const step = (k, f = 8) => (p, s) => ({ rLegX: k * sin(f * s), lLegX: -k * sin(f * s), lift: 0.3 * abs(sin(f * s)) });

const T = (name, duration, flags, fn) => ({
  name,
  duration,
  calm: flags.includes('c'),
  dance: flags.includes('d'),
  special: flags.includes('s'),
  full: flags.includes('t') ? ['turn'] : [],
  fn
});

export const POSES = [
  T('lookAround', 4.6, 'c', lookAround),
  T('admire', 5.2, '', held({ lArmX: -1.3, lArmZ: 0.2, lElbow: -1.2, headX: 0.25, headY: 0.3, face: 0.5 }, (p) => ({ headY: 0.25 * sin(TAU * p) }))),
  T('wave', 2.6, 'c', wave),
  T('spin', 5.4, 't', spin),
  T('stretch', 3.8, '', held({ rArmZ: -2.9, lArmZ: 2.9, headX: -0.3, lift: 0.4 }, (p, s) => ({ tilt: 0.08 * sin(2 * s) }), 0.2, 0.8)),
  T('checkCape', 3.8, '', held({ headY: 1.1, headX: 0.35, turn: 0.45, rArmX: -0.2, cape: 0.5 }, (p) => ({ cape: 0.25 * sin(TAU * 2 * p) }))),
  T('nod', 2.2, 'c', (p) => ({ headX: 0.22 * bump(p) * abs(sin(3 * PI * p)), face: hold(p) })),
  T('tap', 3.2, '', held({ rArmX: -0.1, lArmZ: 0.6, lElbow: -1.4, headX: 0.2 }, (p, s) => ({ rLegX: -0.25 * max(0, sin(10 * s)), rKnee: 0.2 * max(0, sin(10 * s)) }))),
  T('hop', 1.3, 'c', hop),
  T('turnAround', 2.6, 't', (p) => ({ turn: TAU * easeInOutCubic(p), headY: -0.3 * bump(p), cape: 0.3 * bump(p) })),
  T('think', 4.4, '', held({ rArmX: -1.5, rArmZ: 0.35, lArmX: -0.7, lArmZ: -0.45, headX: 0.2, headZ: 0.15, headY: -0.2 }, (p) => ({ headY: 0.1 * sin(TAU * p) }))),
  T('dance', 4.2, 'd', (p, s) => mix(step(0.4)(p, s), { rArmZ: -0.8 - 0.6 * sin(8 * s), lArmZ: 0.8 - 0.6 * sin(8 * s), headZ: 0.15 * sin(8 * s), tilt: 0.05 * sin(8 * s) })),
  T('sixSeven', 4.8, 'd', (p, s) => ({ rArmX: -1.2 + 0.45 * sin(7 * s), lArmX: -1.2 - 0.45 * sin(7 * s), rArmZ: 0.25, lArmZ: -0.25, headZ: 0.12 * sin(7 * s), lift: 0.25 * abs(sin(7 * s)), face: 1 })),
  T('floss', 4.4, 'd', (p, s) => ({ rArmZ: 0.5 * sin(9 * s), lArmZ: 0.5 * sin(9 * s), rArmX: 0.4 * cos(9 * s), lArmX: -0.4 * cos(9 * s), shift: 0.8 * sin(9 * s + PI / 2), tilt: -0.06 * sin(9 * s) })),
  T('dab', 2.6, 'd', held({ rArmZ: -2.2, rArmX: -0.6, lArmX: -1.3, lArmZ: -0.9, lElbow: -1.6, headX: 0.55, headY: 0.5, headZ: 0.2 }, null, 0.2, 0.8)),
  T('clap', 3.2, 'c', held({ rArmX: -1.3, lArmX: -1.3, face: 1 }, (p, s) => ({ rArmZ: 0.25 + 0.2 * sin(8 * s), lArmZ: -0.25 - 0.2 * sin(8 * s) }))),
  T('jumpingJacks', 4, 'd', (p, s) => {
    const k = abs(sin(4 * s));
    return { rArmZ: -2.8 * k, lArmZ: 2.8 * k, rLegZ: -0.35 * k, lLegZ: 0.35 * k, lift: 1.2 * k, face: hold(p) };
  }),
  T('salute', 2.8, 'c', held({ rArmX: -1.0, rArmZ: -1.4, headX: -0.05, face: 1 })),
  T('shrug', 2.4, 'c', held({ rArmZ: -0.5, lArmZ: 0.5, headZ: 0.2, lift: 0.3, face: 1 }, null, 0.2, 0.8)),
  T('facepalm', 3.2, '', held({ rArmX: -1.9, rArmZ: 0.35, headX: 0.35, headY: 0.1 }, (p, s) => ({ headY: 0.08 * sin(4 * s) }))),
  T('bow', 3, 'c', held({ lean: 0.5, headX: 0.35, rArmX: -0.8, rArmZ: 0.3, lArmX: 0.5, lift: -0.6, face: 1 }, null, 0.2, 0.75)),
  T('headbang', 3.4, 'd', (p, s) => ({ headX: 0.15 + 0.45 * max(0, sin(12 * s)), lean: 0.1 * max(0, sin(12 * s)), rArmZ: -0.4, lArmZ: 0.4, rArmX: -1.0 + 0.3 * sin(12 * s), lArmX: -1.0 + 0.3 * sin(12 * s) })),
  T('robot', 4.6, 'd', (p, s) => {
    const k = floor(2.6 * s);
    return { rArmX: -1.57 + (k % 2) * 0.6, lArmX: -1.57 + ((k + 1) % 2) * 0.6, headY: ((k % 3) - 1) * 0.5 };
  }),
  T('swordSwing', 3, '', (p) => {
    const up = smooth(0.05, 0.35, p) * (1 - smooth(0.45, 0.55, p));
    const down = smooth(0.45, 0.55, p) * (1 - smooth(0.8, 1, p));
    return { rArmX: -2.8 * up - 0.5 * down, rArmZ: -0.3 * up, lean: 0.2 * down, headX: 0.2 * down, lLegX: -0.4 * down };
  }),
  T('mine', 3.6, '', (p, s) => ({ ...scale({ rArmX: -1.2 - 0.8 * max(0, sin(7 * s)), headX: 0.4, lean: 0.08 }, hold(p)) })),
  T('waveBoth', 3.4, 'c', held({ rArmZ: -2.4, lArmZ: 2.4, face: 1 }, (p, s) => ({ rArmZ: 0.35 * sin(9 * s), lArmZ: 0.35 * sin(9 * s), headZ: 0.08 * sin(4.5 * s) }))),
  T('victory', 2.8, 'c', held({ rArmZ: -2.7, lArmZ: 2.7, headX: -0.3, face: 1 }, (p, s) => ({ lift: 0.8 * abs(sin(5 * s)) }))),
  T('sneak', 4, '', (p, s) => scale({ lean: 0.35, headX: -0.25, lift: -1.5, rArmX: 0.2 + 0.3 * sin(4 * s), lArmX: 0.2 - 0.3 * sin(4 * s), rLegX: 0.4 * sin(4 * s), lLegX: -0.4 * sin(4 * s), shift: 1.5 * sin(TAU * p) }, hold(p))),
  T('stargaze', 4.4, 'c', held({ headX: -0.75, lean: -0.08, rArmX: 0.15, lArmX: 0.15 }, (p) => ({ headY: 0.3 * sin(TAU * p) }))),
  T('peekaboo', 3, 'c', (p) => {
    const cover = win(p, 0.1, 0.6, 0.06);
    return { rArmX: -2.2 * cover, lArmX: -2.2 * cover, rArmZ: 0.35 * cover, lArmZ: -0.35 * cover, headX: 0.2 * cover, face: hold(p), lift: 0.6 * win(p, 0.62, 0.8) };
  }),
  T('hula', 5, 'd', (p, s) => ({ shift: 1.2 * sin(6 * s), tilt: 0.08 * cos(6 * s), rArmZ: -1.4 + 0.3 * sin(3 * s), lArmZ: 1.4 + 0.3 * sin(3 * s), rElbow: -0.6, lElbow: -0.6, headZ: -0.06 * sin(6 * s) })),
  T('griddy', 4.6, 'd', (p, s) => ({ ...step(0.6, 9)(p, s), rArmX: 0.6 * sin(9 * s), lArmX: -0.6 * sin(9 * s), lean: 0.2, headX: -0.1, lift: -0.8 + 0.4 * abs(sin(9 * s)) })),
  T('point', 2.8, 'c', held({ rArmX: -1.55, rArmZ: 0.1, headX: 0.05, face: 1 }, (p, s) => ({ rArmX: 0.04 * sin(6 * s) }))),
  T('run', 3, 'd', (p, s) => ({ rArmX: 1.1 * sin(11 * s), lArmX: -1.1 * sin(11 * s), rLegX: -1.0 * sin(11 * s), lLegX: 1.0 * sin(11 * s), lean: 0.15, lift: 0.5 * abs(sin(11 * s)), cape: 0.4 })),
  T('yawn', 3.6, 'c', held({ rArmZ: -2.6, lArmZ: 2.6, headX: -0.4, rElbow: -0.9, lElbow: -0.9 }, (p) => ({ headX: -0.15 * bump(p) }), 0.25, 0.75)),
  T('zombie', 4.2, '', held({ rArmX: -1.55, lArmX: -1.55, headZ: 0.25, headX: 0.15 }, (p, s) => ({ rLegX: 0.3 * sin(3 * s), lLegX: -0.3 * sin(3 * s), tilt: 0.06 * sin(3 * s) }))),
  T('hero', 3.8, 'c', held({ rArmZ: 0.25, lArmZ: -0.25, rArmX: -0.1, lArmX: -0.1, rElbow: -1.7, lElbow: -1.7, headX: -0.15, lift: 0.3, cape: 0.6, face: 1 }, (p, s) => ({ cape: 0.2 * sin(4 * s) }))),
  T('kick', 2.4, '', (p) => {
    const k = bump((p - 0.3) / 0.35);
    return { rLegX: -1.6 * k, lean: -0.15 * k, rArmZ: -0.6 * k, lArmZ: 0.6 * k, headX: 0.1 * k };
  }),
  T('moonwalk', 7, 'd', (p, s) => ({ rLegX: 0.3 * sin(5 * s), lLegX: -0.3 * sin(5 * s), rKnee: 0.5 * max(0, sin(5 * s)), lKnee: 0.5 * max(0, -sin(5 * s)), shift: 3 * sin(TAU * p), rArmX: -0.3 * sin(5 * s), lArmX: 0.3 * sin(5 * s), headY: 0.3 })),
  T('elvis', 5.6, 'd', (p, s) => ({ rArmX: -0.8, rArmZ: -0.4 - 0.3 * sin(10 * s), lArmZ: 0.3, rLegZ: -0.2 * abs(sin(10 * s)), rKnee: 0.6 * abs(sin(10 * s)), tilt: 0.05 * sin(5 * s), headZ: 0.1 })),
  T('doubleFacepalm', 3.4, '', held({ rArmX: -2.0, lArmX: -2.0, rArmZ: 0.4, lArmZ: -0.4, headX: 0.4 }, (p, s) => ({ headY: 0.1 * sin(4 * s) }))),
  T('tPose', 4, '', held({ rArmZ: -1.57, lArmZ: 1.57, face: 1 }, null, 0.15, 0.85)),
  T('macarena', 6.4, 'd', macarena),
  T('horseRide', 4.6, 'd', (p, s) => ({ rArmX: -0.9, lArmX: -0.9, rLegZ: -0.35, lLegZ: 0.35, lift: -1.5 + 0.8 * abs(sin(7 * s)), rArmZ: -0.2 * sin(7 * s), headX: 0.1 * sin(7 * s) })),
  T('ymca', 5.6, 'd', (p, s) => {
    const shapes = [
      [-2.8, -0.45, -2.8, 0.45],
      [-2.9, 0, -2.9, 0],
      [-2.4, 0.6, -2.2, -0.6],
      [-2.6, -0.4, -1.3, -0.6]
    ];
    const [rArmX, rArmZ, lArmX, lArmZ] = shapes[min(3, floor(4 * p))];
    return { rArmX, rArmZ, lArmX, lArmZ, lift: 0.3 * abs(sin(6 * s)), face: 1 };
  }),
  T('chicken', 4.4, 'd', (p, s) => ({ rArmZ: -0.8 - 0.3 * sin(10 * s), lArmZ: 0.8 + 0.3 * sin(10 * s), headX: 0.25 * sin(5 * s), lean: 0.2, ...step(0.35, 10)(p, s) })),
  T('kazotsky', 4.8, 'd', (p, s) => ({ rArmX: -1.4, lArmX: -1.4, rArmZ: 0.3, lArmZ: -0.3, rLegX: -1.2 * max(0, sin(6 * s)), lLegX: -1.2 * max(0, -sin(6 * s)), lift: -2.5 })),
  T('yablochko', 14, 'dt', yablochko),
  T('whip', 4, 'd', (p, s) => ({ rArmX: -1.0 - 0.4 * sin(8 * s), lArmZ: 0.4, lift: -0.8 + 0.5 * abs(sin(4 * s)), lean: 0.1 * sin(4 * s), headZ: 0.1 * sin(8 * s) })),
  T('caramell', 4.6, 'd', (p, s) => ({ rArmX: -2.4 + 0.5 * sin(12 * s), lArmX: -2.4 - 0.5 * sin(12 * s), rArmZ: 0.2, lArmZ: -0.2, shift: 0.6 * sin(6 * s), tilt: 0.06 * sin(6 * s) })),
  T('takeTheL', 4, 'd', (p, s) => ({ rArmX: -2.0, rArmZ: 0.5, rElbowZ: -1.2, lArmX: 0.2, rLegX: -0.6 * max(0, sin(7 * s)), lLegX: -0.6 * max(0, -sin(7 * s)), headY: 0.2, lift: 0.3 * abs(sin(7 * s)) })),
  T('shuffle', 4.4, 'd', (p, s) => ({ rLegZ: -0.35 * max(0, sin(9 * s)), lLegZ: 0.35 * max(0, -sin(9 * s)), shift: 0.8 * sin(4.5 * s), rArmX: -0.6, lArmX: -0.6, rElbow: -0.9, lElbow: -0.9, lift: 0.2 * abs(sin(9 * s)) })),
  T('airplane', 4.6, 'd', (p, s) => ({ rArmZ: -1.57, lArmZ: 1.57, tilt: 0.35 * sin(TAU * p * 2), lean: 0.2, turn: 0.5 * sin(TAU * p), headZ: -0.15 * sin(TAU * p * 2) })),
  T('breakSpin', 3.6, 'dt', (p) => ({ turn: 2 * TAU * easeInOutCubic(p), lift: -3 * hold(p), rLegZ: -0.6 * hold(p), lLegZ: 0.6 * hold(p), rArmZ: -1.3 * hold(p), lArmZ: 1.3 * hold(p), cape: 0.6 * bump(p) })),
  T('woah', 2.8, 'd', held({ rArmX: -1.2, lArmX: -1.2, rArmZ: -0.7, lArmZ: 0.7, lean: -0.1, headX: -0.15, face: 1 }, (p, s) => ({ lift: -0.8 * abs(sin(3 * s)) }))),
  T('sad', 4.6, 'c', held({ headX: 0.45, lean: 0.08, rArmZ: 0.05, lArmZ: -0.05, lift: -0.3 }, (p, s) => ({ headY: 0.06 * sin(1.5 * s) }), 0.2, 0.85)),
  T('cry', 4, '', held({ rArmX: -1.9, lArmX: -1.9, rArmZ: 0.3, lArmZ: -0.3, headX: 0.35 }, (p, s) => ({ lift: 0.2 * abs(sin(9 * s)), headZ: 0.05 * sin(9 * s) }))),
  T('laugh', 3.6, '', held({ headX: -0.3, rArmX: -0.5, lArmX: -0.5, rArmZ: 0.2, lArmZ: -0.2, face: 1 }, (p, s) => ({ lean: -0.06 * abs(sin(12 * s)), lift: 0.3 * abs(sin(12 * s)), headX: -0.1 * abs(sin(12 * s)) }))),
  T('rage', 3.8, '', held({ rArmZ: -0.5, lArmZ: 0.5, rArmX: -0.4, lArmX: -0.4, lean: 0.15, headX: 0.15 }, (p, s) => ({ shift: 0.3 * sin(30 * s), rArmX: 0.3 * sin(14 * s), lArmX: -0.3 * sin(14 * s), lift: 0.4 * abs(sin(7 * s)) }))),
  T('scared', 3.2, '', held({ rArmX: -1.5, lArmX: -1.5, rArmZ: 0.25, lArmZ: -0.25, lean: -0.15, lift: -0.6, headX: 0.2 }, (p, s) => ({ shift: 0.2 * sin(35 * s) }), 0.06)),
  T('headScratch', 3.6, 'c', held({ rArmX: -2.4, rArmZ: 0.5, headZ: -0.15, headX: 0.1 }, (p, s) => ({ rArmZ: 0.08 * sin(14 * s) }))),
  T('sideEye', 4.2, 'c', held({ headY: 0.7, headX: 0.05 }, (p) => ({ headY: -1.4 * win(p, 0.45, 0.75, 0.05) }))),
  T('flex', 3.6, '', held({ rArmZ: -1.5, lArmZ: 1.5, lift: 0.2, headX: -0.1, face: 1 }, (p, s) => ({ rArmZ: 0.1 * sin(8 * s), lArmZ: -0.1 * sin(8 * s) }))),
  T('sleepy', 5, 'c', held({ headX: 0.5, headZ: 0.2, lean: 0.05 }, (p, s) => ({ headX: 0.15 * sin(1.8 * s), headZ: 0.1 * sin(0.9 * s) }), 0.25, 0.8)),
  T('penguin', 4, 'd', (p, s) => ({ rArmZ: -0.45, lArmZ: 0.45, rArmX: 0.2, lArmX: 0.2, tilt: 0.12 * sin(6 * s), shift: 0.6 * sin(6 * s), rLegZ: -0.1 * max(0, sin(6 * s)), lLegZ: 0.1 * max(0, -sin(6 * s)), headZ: -0.1 * sin(6 * s) })),
  T('defaultDance', 5, 'd', (p, s) => {
    const a = sin(7 * s);
    return { rArmX: -0.9 - 0.8 * a, lArmX: -0.9 + 0.8 * a, rArmZ: -0.3, lArmZ: 0.3, rLegX: -0.5 * max(0, a), lLegX: -0.5 * max(0, -a), lift: 0.4 * abs(a), headZ: 0.1 * a, face: 1 };
  }),
  T('shyLow', 3.4, 's', held({ rArmX: -0.6, lArmX: -0.6, rArmZ: 0.5, lArmZ: -0.5, headX: 0.45, lean: 0.15, lift: -0.6 }, (p, s) => ({ headY: 0.15 * sin(3 * s) }), 0.08, 0.82)),
  T('shyGirl', 3.4, 's', held({ rArmX: -1.4, lArmX: -1.4, rArmZ: 0.45, lArmZ: -0.45, headX: 0.35, headZ: 0.2, rLegZ: 0.08, lLegZ: -0.08, turn: -0.4 }, null, 0.08, 0.82)),
  T('shyBack', 3.4, 's', held({ headY: 0.9, headX: 0.2, rArmX: 0.7, lArmX: 0.7, rArmZ: 0.2, lArmZ: -0.2, lean: -0.05 }, (p, s) => ({ shift: 0.5 * sin(4 * s) }), 0.08, 0.82)),
  T('recover', 3.2, 's', (p) => ({ headX: 0.3 * (1 - p) * abs(sin(6 * p)), headZ: 0.15 * (1 - p) * sin(8 * p), lift: -1.2 * (1 - smooth(0, 0.6, p)), rArmZ: -0.3 * bump(p), lArmZ: 0.3 * bump(p), face: hold(p) })),
  T('dizzy', 3.6, 's', dizzy),
  T('faint', 4.6, 's', faint)
];

export const POSE_BY_NAME = new Map(POSES.map((pose) => [pose.name, pose]));

const both = (v, extra = {}) => ({ rElbow: v, lElbow: v, ...extra });
// Elbows (and a few knees) under the poses' own values: the viewer's arms have no joints of
// their own, so without these the figure moves like a wooden doll.
export const ELBOW_EXTRAS = {
  admire: () => ({ rElbow: -0.2 }),
  stretch: () => both(-0.1),
  checkCape: () => both(-0.3),
  tap: () => ({ rElbow: -0.15 }),
  think: () => ({ rElbow: -2.05, lElbow: -1.25 }),
  dance: (p, s) => both(-0.9 - 0.3 * sin(8 * s)),
  sixSeven: () => both(-1.3),
  floss: () => both(-0.2),
  dab: () => ({ rElbow: -0.1 }),
  clap: (p, s) => both(-0.55 - 0.35 * abs(sin(8 * s))),
  jumpingJacks: () => both(-0.2),
  salute: () => ({ rElbow: -1.9, rElbowZ: -0.3 }),
  shrug: () => both(-1.2),
  facepalm: () => ({ rElbow: -1.6 }),
  bow: () => ({ rElbow: -1.4 }),
  headbang: () => both(-1.1),
  robot: (p, s) => {
    const k = floor(2.6 * s);
    return { rElbow: -1.57 + ((7 * k + 1) % 3) * 0.35, lElbow: -1.57 + ((5 * k + 2) % 3) * 0.35 };
  },
  swordSwing: () => ({ rElbow: -0.3 }),
  mine: (p, s) => ({ rElbow: -0.6 - 0.3 * max(0, sin(7 * s)) }),
  waveBoth: (p, s) => both(-0.5 - 0.3 * sin(9 * s)),
  victory: () => both(-0.15),
  sneak: () => both(-0.5, { rKnee: 0.9, lKnee: 0.9 }),
  stargaze: () => both(-0.2),
  peekaboo: () => both(-2.0),
  hula: () => both(-0.6),
  griddy: () => both(-1.4, { rKnee: 0.9, lKnee: 0.9 }),
  point: () => ({ rElbow: -0.05, lElbow: -0.2 }),
  run: () => both(-1.45),
  zombie: () => both(-0.05),
  hero: () => both(-1.7),
  kick: () => both(-0.7),
  moonwalk: () => both(-0.6),
  elvis: () => ({ rElbow: -1.3, lElbow: -0.4 }),
  doubleFacepalm: () => both(-1.7),
  tPose: () => both(0),
  macarena: () => both(-0.3),
  horseRide: () => both(-1.2, { rKnee: 0.6, lKnee: 0.6 }),
  ymca: () => both(-0.2),
  chicken: () => both(-2.2),
  kazotsky: (p, s) => both(-1.5, { rKnee: 1.2 * (1 - max(0, sin(6 * s))), lKnee: 1.2 * (1 - max(0, -sin(6 * s))) }),
  whip: () => ({ rElbow: -1.4, lElbow: -1.8 }),
  caramell: () => both(-0.9),
  takeTheL: () => ({ rElbow: -0.2, lElbow: -0.3 }),
  shuffle: () => both(-0.9),
  airplane: () => both(0),
  breakSpin: () => both(-0.3, { rKnee: 1.4, lKnee: 1.4 }),
  woah: () => both(-1.1),
  cry: () => both(-2.1),
  laugh: () => both(-1.0),
  rage: () => both(-1.6),
  scared: () => both(-1.5),
  headScratch: () => ({ rElbow: -2.2 }),
  flex: () => both(-2.2),
  penguin: () => both(0),
  defaultDance: () => both(-0.8),
  shyGirl: () => both(-1.8),
  shyLow: () => both(-0.9)
};

/** The knee of a leg the pose gives no knee for, and the leg's swing under it. */
export function kneeFromLeg(x, lift) {
  const crouch = min(1.5, 0.6 * max(0, -lift));
  const high = lift > 1 ? min(0.6, 0.3 * (lift - 1)) : 0;
  return { knee: 0.8 * max(0, x) + 0.3 * max(0, -x) + crouch + high, x: x - crouch / 2 };
}

/** A pose's channels at (p, s): the elbow extras under the pose's own values, knees filled in. */
export function poseValues(pose, p, s) {
  const extra = ELBOW_EXTRAS[pose.name];
  const v = { ...(extra ? extra(p, s) : {}), ...pose.fn(p, s) };
  const lift = v.lift ?? 0;
  for (const [leg, knee] of [
    ['rLegX', 'rKnee'],
    ['lLegX', 'lKnee']
  ]) {
    if (v[knee] !== undefined) continue;
    const k = kneeFromLeg(v[leg] ?? 0, lift);
    v[knee] = k.knee;
    v[leg] = k.x;
  }
  return v;
}

/**
 * What both animators of the figure share: where the head is told to look (a target clamped to
 * -1..1 on each axis, and the smoothed look that follows it) and the viewer's per-frame object.
 */
export class Gaze {
  target = { x: 0, y: 0 };
  lookAt = { x: 0, y: 0 };
  animation = { update: (player, dt) => this.frame(player, dt), progress: 0, paused: false, speed: 1 };
  look(x, y) {
    this.target = { x: clamp(x, -1, 1), y: clamp(y, -1, 1) };
  }
  forget() {
    this.target = { x: 0, y: 0 };
  }
}
