import { describe, expect, it } from 'vitest';
import { PlayerObject } from 'skinview3d/libs/model.js';
import { PoseBags, PoseDirector } from './director.js';
import { POSES, kneeFromLeg, poseValues } from './poses.js';

// A seeded generator, so a failure repeats.
function seeded(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}
// Runs the director's clock for the given seconds in frames of 1/60 s.
function run(d, seconds, onFrame = () => {}) {
  for (let t = 0; t < seconds; t += 1 / 60) {
    d.step(1 / 60);
    onFrame(d);
  }
}

describe('pose table', () => {
  it('keeps the flags the bags and the director rely on', () => {
    const names = (f) => POSES.filter(f).map((p) => p.name);
    expect(names((p) => p.full.includes('turn'))).toEqual(['spin', 'turnAround', 'yablochko', 'breakSpin']);
    expect(names((p) => p.special)).toEqual(['shyLow', 'shyGirl', 'shyBack', 'recover', 'dizzy', 'faint']);
    // One assertion over every pose's values: an expect a value made this test take seconds on
    // a busy machine.
    const notFinite = [];
    for (const p of POSES)
      for (const x of [0, 0.3, 0.5, 1])
        for (const [k, v] of Object.entries(poseValues(p, x, x * p.duration)))
          if (!Number.isFinite(v)) notFinite.push(`${p.name} ${x} ${k}`);
    expect(notFinite).toEqual([]);
  });

  it('bends knees from the leg swing and the lift', () => {
    const cases = [
      { x: 0, lift: 0, knee: 0, legX: 0 },
      { x: 0.5, lift: 0, knee: 0.4, legX: 0.5 },
      { x: -0.5, lift: 0, knee: 0.15, legX: -0.5 },
      { x: 0, lift: -1, knee: 0.6, legX: -0.3 },
      { x: 0, lift: -5, knee: 1.5, legX: -0.75 },
      { x: 0, lift: 2, knee: 0.3, legX: 0 },
      { x: 0, lift: 4, knee: 0.6, legX: 0 }
    ];
    for (const c of cases) {
      const k = kneeFromLeg(c.x, c.lift);
      expect(k.knee, JSON.stringify(c)).toBeCloseTo(c.knee, 6);
      expect(k.x, JSON.stringify(c)).toBeCloseTo(c.legX, 6);
    }
    // A pose's own knees win over the filled-in ones; elbow extras sit under the pose.
    expect(poseValues(POSES.find((p) => p.name === 'hop'), 0.5, 0.6).lKnee).toBeCloseTo(1.25, 6);
    expect(poseValues(POSES.find((p) => p.name === 'think'), 0.5, 2).rElbow).toBe(-2.05);
  });
});

describe('bags', () => {
  it('never plays the same pose twice in a row, also across refills', () => {
    const repeats = [];
    for (const calm of [false, true]) {
      const bags = new PoseBags({ calm, random: seeded(7) });
      let last = null;
      for (let i = 0; i < 2000; i++) {
        const name = bags.take('idle', last);
        if (name === last) repeats.push(`${calm ? 'calm' : 'lively'} take ${i}: ${name}`);
        last = name;
      }
    }
    expect(repeats).toEqual([]);
  });

  it('holds only calm poses in calm mode and no special pose anywhere', () => {
    const bags = new PoseBags({ calm: true, random: seeded(3) });
    const calm = new Set(POSES.filter((p) => p.calm).map((p) => p.name));
    for (let i = 0; i < 200; i++) expect(calm.has(bags.take('idle'))).toBe(true);
    const special = new Set(POSES.filter((p) => p.special).map((p) => p.name));
    for (let i = 0; i < 500; i++) expect(special.has(bags.take('any'))).toBe(false);
  });
});

describe('director', () => {
  it('follows dizzy and faint with recover', () => {
    for (const name of ['dizzy', 'faint']) {
      const d = new PoseDirector({ idle: false, random: seeded(1) });
      d.interrupt(name);
      const seen = new Set();
      run(d, 6, (x) => seen.add(x.playing));
      expect([...seen].filter(Boolean), name).toEqual([name, 'recover']);
    }
  });

  it('lets play wait for a full turn but interrupt cut it', () => {
    const d = new PoseDirector({ idle: false });
    d.play('spin');
    run(d, 1);
    d.play('wave');
    run(d, 1);
    expect(d.playing).toBe('spin');
    run(d, 4);
    expect(d.playing).toBe('wave');

    const e = new PoseDirector({ idle: false });
    e.play('turnAround');
    run(e, 0.5);
    e.interrupt('nod');
    run(e, 0.05);
    expect(e.playing).toBe('nod');
    e.interrupt('noSuchPose');
    expect(e.playing).toBe('nod');
  });

  it('plays a chain in order and parks it while winding', () => {
    const d = new PoseDirector({ idle: false });
    d.chain(['wave', 'hop', 'turnAround']);
    const seen = [];
    run(d, 7, (x) => x.playing && seen.at(-1) !== x.playing && seen.push(x.playing));
    expect(seen).toEqual(['wave', 'hop', 'turnAround']);

    // Winding parks the chain: the pose ends alone; resuming in time brings the chain back.
    d.chain(['wave', 'hop']);
    run(d, 0.5);
    d.wind();
    run(d, 3);
    expect(d.idle()).toBe(true);
    d.chain(['wave', 'hop']);
    run(d, 0.5);
    d.wind();
    run(d, 0.5);
    d.resume();
    run(d, 2);
    expect(d.playing).toBe('hop');
  });

  it('plays nothing without the idle option, and nothing during an activity', () => {
    const quiet = new PoseDirector({ idle: false });
    run(quiet, 20, (x) => expect(x.playing).toBeNull());

    const d = new PoseDirector({ random: seeded(5) });
    d.activity('swim');
    d.play('wave');
    d.chain(['hop', 'nod']);
    run(d, 5, (x) => expect(x.playing).toBeNull());
    d.activity(null);
    run(d, 1.9, (x) => expect(x.playing).toBeNull());
    run(d, 0.2);
    expect(d.playing).not.toBeNull();
  });

  it('clamps the tempo and runs its clock at that speed', () => {
    for (const [factor, speed] of [
      [3, 1.8],
      [0.2, 0.5],
      [1.2, 1.2]
    ]) {
      const d = new PoseDirector({ idle: false });
      d.tempo(factor);
      run(d, 1);
      expect(d.clock, String(factor)).toBeCloseTo(speed, 1);
    }
  });

  it('settles a shy pose near its end only before 82 %', () => {
    const d = new PoseDirector({ idle: false });
    d.interrupt('shyGirl');
    run(d, 0.5);
    d.settle(['shyLow', 'shyGirl', 'shyBack']);
    run(d, 0.65);
    expect(d.playing).toBeNull();
  });

  it('writes finite angles into a real player object, also while flying and after a hit', () => {
    const player = new PlayerObject();
    const d = new PoseDirector({ lively: true, random: seeded(9) });
    d.interrupt('spin');
    d.hit('head', 3, -1);
    for (let i = 0; i < 120; i++) d.animation.update(player, 1 / 60);
    d.activity('fly');
    for (let i = 0; i < 240; i++) d.animation.update(player, 1 / 60);
    expect(player.elytra.visible).toBe(true);
    d.activity(null);
    for (let i = 0; i < 400; i++) d.animation.update(player, 1 / 60);
    expect(player.elytra.visible).toBe(false);
    for (const v of [player.rotation.x, player.rotation.y, player.skin.head.rotation.x, player.skin.rightArm.rotation.z])
      expect(Number.isFinite(v)).toBe(true);
  });

  // A minute of the figure's clock, frame by frame on a real three.js player (some 3,800
  // frames): a fraction of a second alone, seconds on a busy machine.
  it('rests only when nothing it started is left to finish', { timeout: 60_000 }, () => {
    const frames = (d, seconds) => {
      const p = new PlayerObject();
      for (let t = 0; t < seconds; t += 1 / 60) d.animation.update(p, 1 / 60);
    };
    const cases = [
      { name: 'a pose', start: (d) => d.interrupt('wave'), busy: 2, done: 2 },
      { name: 'a queued chain', start: (d) => d.chain(['wave', 'hop']), busy: 3, done: 3 },
      { name: 'a hit', start: (d) => d.hit('head', 1, 1), busy: 0.5, done: 1.5 },
      { name: 'a dance', start: (d) => d.party(true), busy: 20, done: null },
      { name: 'a swim', start: (d) => d.activity('swim'), busy: 20, done: null }
    ];
    for (const c of cases) {
      const d = new PoseDirector({ idle: false, random: seeded(3) });
      frames(d, 0.1);
      expect(d.rests(), c.name + ' before').toBe(true);
      c.start(d);
      frames(d, c.busy);
      expect(d.rests(), c.name + ' while busy').toBe(false);
      if (c.done === null) continue;
      // The pose ends, blends out for a second, and then the figure may rest.
      frames(d, c.done + 1.2);
      expect(d.rests(), c.name + ' after').toBe(true);
    }
    // A dance or an activity ends when the page says so.
    const d = new PoseDirector({ idle: false, random: seeded(3) });
    d.activity('fly');
    frames(d, 2);
    d.activity(null);
    frames(d, 0.5);
    expect(d.rests(), 'still landing').toBe(false);
    frames(d, 4);
    expect(d.rests(), 'landed').toBe(true);
  });
});
