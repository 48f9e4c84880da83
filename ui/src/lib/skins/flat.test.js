import { describe, expect, it } from 'vitest';
import { Box3, PerspectiveCamera, Vector3 } from 'three';
import { SkinViewer } from 'skinview3d';
import { PlayerObject } from 'skinview3d/libs/model.js';
import { drawFlat, flatBox, flatParts } from './flat.js';
import { stageZoom } from './stage.js';

// A skin picture whose every pixel names its own place, and a context that records where each
// source pixel lands on the 16 × 32 figure.
function recorder() {
  const at = new Map();
  let mirror = null;
  return {
    at,
    imageSmoothingEnabled: true,
    clearRect() {},
    save() {},
    restore() {
      mirror = null;
    },
    translate(x, y) {
      mirror = { x, y };
    },
    scale() {},
    drawImage(img, sx, sy, sw, sh, dx, dy, dw, dh) {
      expect([sw, sh]).toEqual([dw, dh]);
      for (let y = 0; y < sh; y++)
        for (let x = 0; x < sw; x++) {
          const tx = mirror ? mirror.x - 1 - (dx + x) : dx + x;
          const ty = mirror ? mirror.y + dy + y : dy + y;
          at.set(tx + ',' + ty, [sx + x, sy + y]);
        }
    }
  };
}

describe('flat figure', () => {
  it('lays the front faces out as the figure stands, outer layers over inner ones', () => {
    const cases = [
      // [figure x, y, variant, legacy] → the skin pixel shown there
      { at: [4, 0], want: [40, 8], variant: 'classic' }, // the hat over the face
      { at: [11, 7], want: [47, 15], variant: 'classic' },
      { at: [4, 8], want: [20, 36], variant: 'classic' }, // the jacket over the body
      { at: [0, 8], want: [44, 36], variant: 'classic' }, // the right sleeve, on the viewer's left
      { at: [15, 19], want: [55, 63], variant: 'classic' }, // the left sleeve's corner
      { at: [4, 31], want: [4, 47], variant: 'classic' }, // the right trouser leg
      { at: [8, 20], want: [4, 52], variant: 'classic' }, // the left trouser leg
      { at: [1, 8], want: [44, 36], variant: 'slim' }, // a slim arm is 3 wide
      { at: [14, 8], want: [54, 52], variant: 'slim' },
      // An old 64 × 32 skin: the hat, one arm and one leg, mirrored for the other side.
      { at: [4, 0], want: [40, 8], variant: 'classic', legacy: true },
      { at: [4, 8], want: [20, 20], variant: 'classic', legacy: true },
      { at: [12, 8], want: [47, 20], variant: 'classic', legacy: true },
      { at: [15, 8], want: [44, 20], variant: 'classic', legacy: true },
      { at: [11, 31], want: [4, 31], variant: 'classic', legacy: true }
    ];
    for (const c of cases) {
      const g = recorder();
      drawFlat(g, { naturalWidth: 64, naturalHeight: c.legacy ? 32 : 64 }, c.variant);
      expect(g.at.get(c.at.join(',')), JSON.stringify(c)).toEqual(c.want);
      expect(g.imageSmoothingEnabled).toBe(false);
    }
    // A slim figure leaves the outermost column beside each arm empty.
    const slim = recorder();
    drawFlat(slim, { naturalWidth: 64, naturalHeight: 64 }, 'slim');
    expect([slim.at.has('0,8'), slim.at.has('15,8')]).toEqual([false, false]);
    expect(flatParts('classic').length).toBe(12);
  });

  it('stands where the viewer draws the 3-D figure, head to feet, centred', () => {
    // The sidebar's stage and the skins screen's: the player model seen by a camera that the
    // viewer itself has placed for the stage's zoom.
    const cases = [
      { w: 216, h: 300 },
      { w: 560, h: 620 }
    ];
    for (const { w, h } of cases) {
      const zoom = stageZoom(w, h);
      const camera = new PerspectiveCamera(38, w / h);
      camera.position.set(0, 0, 1);
      SkinViewer.prototype.adjustCameraDistance.call({ fov: 38, zoom, camera });
      camera.updateMatrixWorld();
      const player = new PlayerObject();
      player.updateMatrixWorld(true);
      const screenYs = (part) => {
        const b = new Box3().setFromObject(part.innerLayer);
        const ys = [];
        for (const x of [b.min.x, b.max.x])
          for (const y of [b.min.y, b.max.y])
            for (const z of [b.min.z, b.max.z]) ys.push(((1 - new Vector3(x, y, z).project(camera).y) / 2) * h);
        return ys;
      };
      const top = Math.min(...screenYs(player.skin.head));
      const feet = Math.max(...screenYs(player.skin.rightLeg), ...screenYs(player.skin.leftLeg));
      const box = flatBox(w, h, zoom);
      expect(Math.abs(box.top - top), `${w}×${h} head`).toBeLessThan(0.5);
      expect(Math.abs(box.top + box.height - feet), `${w}×${h} feet`).toBeLessThan(0.5);
      expect(box.left + box.width / 2).toBeCloseTo(w / 2, 6);
      expect(box.width * 2).toBeCloseTo(box.height, 6);
    }
  });
});
