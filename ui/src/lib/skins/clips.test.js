import { describe, expect, it } from 'vitest';
import { PlayerObject } from 'skinview3d/libs/model.js';
import { IDLE_CLIPS, IdleClipPlayer, sampleTrack } from './clips.js';

describe('idle clips', () => {
  it('bakes 91 samples per track for the 3 s clips and 26 for interact', () => {
    for (const [name, clip] of Object.entries(IDLE_CLIPS))
      for (const tr of clip) expect(tr.values.length / (tr.path === 't' ? 3 : 4), name).toBe(name === 'interact' ? 26 : 91);
  });

  it('samples between two samples and clamps at both ends', () => {
    const track = { node: 'Body', path: 't', start: 0, step: 0.5, values: [0, 0, 0, 2, 4, 6, 4, 8, 12] };
    const cases = [
      { t: -1, want: [0, 0, 0] },
      { t: 0.25, want: [1, 2, 3] },
      { t: 0.5, want: [2, 4, 6] },
      { t: 0.75, want: [3, 6, 9] },
      { t: 1, want: [4, 8, 12] },
      { t: 9, want: [4, 8, 12] }
    ];
    for (const c of cases) sampleTrack(track, c.t).forEach((v, i) => expect(v, 't=' + c.t).toBeCloseTo(c.want[i], 6));
    const rot = { node: 'Head', path: 'r', start: 0, step: 1, values: [0, 0, 0, 1, 0, 1, 0, 0] };
    const half = sampleTrack(rot, 0.5);
    expect(half[1]).toBeCloseTo(Math.SQRT1_2, 5);
    expect(half[3]).toBeCloseTo(Math.SQRT1_2, 5);
  });

  it('puts the rig at rest where the viewer keeps its parts', () => {
    const player = new PlayerObject();
    const clips = new IdleClipPlayer({ random: () => 0 });
    clips.animation.update(player, 0);
    const at = (o) => [o.position.x, o.position.y, o.position.z].map((v) => Math.round(v * 10) / 10 + 0);
    expect(at(player.skin.head)).toEqual([0, 0, 0]);
    expect(at(player.skin.body)).toEqual([0, -6, 0]);
    expect(at(player.skin.rightArm)).toEqual([-5, -2, 0]);
    expect(at(player.skin.leftLeg)).toEqual([1.9, -12, 0]);
    expect(at(player.cape)).toEqual([0, 8, -2]);
  });

  it('starts a different sub-clip after 8 s and returns to the loop', () => {
    const clips = new IdleClipPlayer({ random: () => 0 });
    const seen = [];
    for (let i = 0; i < 60 * 30; i++) {
      clips.step(1 / 60);
      if (seen.at(-1) !== clips.clip) seen.push(clips.clip);
    }
    expect(seen.slice(0, 5)).toEqual(['idle', 'idle_sub_1', 'idle', 'idle_sub_2', 'idle']);
    clips.interact();
    expect(clips.clip).toBe('interact');
  });

  it('rests in the loop once a change has faded over, never during a sub-clip or a tap', () => {
    const clips = new IdleClipPlayer({ random: () => 0 });
    let clip = clips.clip;
    let since = 0;
    const wrong = [];
    const seen = new Set();
    for (let i = 0; i < 60 * 14; i++) {
      clips.step(1 / 60);
      if (clips.clip !== clip) [clip, since] = [clips.clip, 0];
      else since += 1 / 60;
      seen.add(clip);
      if (clip !== 'idle' && clips.rests()) wrong.push(['rests in ' + clip, i]);
      if (clip === 'idle' && since < 0.15 && i > 60 && clips.rests()) wrong.push(['rests while fading', i]);
      if (clip === 'idle' && since > 0.25 && !clips.rests()) wrong.push(['busy in the loop', i]);
    }
    expect(wrong).toEqual([]);
    expect(seen.has('idle_sub_1')).toBe(true);
    clips.interact();
    expect(clips.rests()).toBe(false);
  });
});
