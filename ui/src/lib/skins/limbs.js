// Elbows and knees: the viewer's limbs are single boxes, so each is rebuilt as two halves, the
// lower one inside a joint group at the middle of the limb.
import { BoxGeometry, Group, Mesh } from 'three';

const ORIGINS = {
  rightArm: [
    [40, 16],
    [40, 32]
  ],
  leftArm: [
    [32, 48],
    [48, 48]
  ],
  rightLeg: [
    [0, 16],
    [0, 32]
  ],
  leftLeg: [
    [16, 48],
    [0, 48]
  ]
};
const LIMBS = Object.keys(ORIGINS);

// The game's box layout for a half of a limb: top and bottom of the whole limb, the sides from
// six rows starting `rows` below the origin.
function setHalfUVs(box, u, v, w, d, rows) {
  const face = (x1, y1, x2, y2) => [
    [x1 / 64, 1 - y2 / 64],
    [x2 / 64, 1 - y2 / 64],
    [x2 / 64, 1 - y1 / 64],
    [x1 / 64, 1 - y1 / 64]
  ];
  const top = face(u + d, v, u + w + d, v + d);
  const bottom = face(u + w + d, v, u + 2 * w + d, v + d);
  const y1 = v + rows;
  const y2 = y1 + 6;
  const left = face(u, y1, u + d, y2);
  const front = face(u + d, y1, u + w + d, y2);
  const right = face(u + w + d, y1, u + w + 2 * d, y2);
  const back = face(u + w + 2 * d, y1, u + 2 * w + 2 * d, y2);
  const order = (f) => [f[3], f[2], f[0], f[1]];
  const faces = [order(right), order(left), order(top), [bottom[0], bottom[1], bottom[3], bottom[2]], order(front), order(back)];
  box.attributes.uv.set(new Float32Array(faces.flat(2)));
  box.attributes.uv.needsUpdate = true;
}

export class LimbBender {
  constructor(skin) {
    this.skin = skin;
    this.model = null;
    this.limbs = {};
    for (const limb of LIMBS) {
      const part = skin[limb];
      const pivot = part.innerLayer.parent;
      const joint = new Group();
      const halves = [part.innerLayer, part.outerLayer].map((source, layer) => {
        const upper = new Mesh(new BoxGeometry(1, 1, 1), source.material);
        const lower = new Mesh(new BoxGeometry(1, 1, 1), source.material);
        pivot.add(upper);
        joint.add(lower);
        return { source, upper, lower, layer };
      });
      pivot.add(joint);
      this.limbs[limb] = { part, joint, halves, bent: { x: 0, z: 0 } };
    }
    this.sync();
  }

  #rebuild() {
    const slim = this.skin.modelType === 'slim';
    for (const limb of LIMBS) {
      const arm = limb.endsWith('Arm');
      const w = arm && slim ? 3 : 4;
      for (const h of this.limbs[limb].halves) {
        const [u, v] = ORIGINS[limb][h.layer];
        const grow = h.layer ? 0.5 : 0;
        const height = h.layer ? 6.25 : 6;
        const off = h.layer ? 3.125 : 3;
        for (const [mesh, rows, y] of [
          [h.upper, 4, off],
          [h.lower, 10, -off]
        ]) {
          mesh.geometry.dispose();
          mesh.geometry = new BoxGeometry(w + grow, height, 4 + grow);
          setHalfUVs(mesh.geometry, u, v, w, 4, rows);
          mesh.position.set(0, y, 0);
        }
      }
    }
    this.model = this.skin.modelType;
  }

  /** Each frame: the model type's sizes, and the viewer's own boxes' visibility moved to the halves. */
  sync() {
    if (this.model !== this.skin.modelType) this.#rebuild();
    for (const limb of LIMBS)
      for (const h of this.limbs[limb].halves) {
        if (h.source.visible) {
          h.shown = true;
          h.source.visible = false;
        }
        if (h.shown === undefined) h.shown = true;
        h.upper.visible = h.shown;
        h.lower.visible = h.shown;
      }
  }

  /** Bends the elbow or knee of a limb (x forwards, z sideways). */
  bend(limb, x, z = 0) {
    const l = this.limbs[limb];
    if (!l) return;
    l.bent = { x, z };
    l.joint.rotation.set(x, 0, z);
  }

  angle(limb) {
    return this.limbs[limb]?.bent ?? null;
  }
}
