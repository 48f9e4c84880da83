// The elytra picture, drawn once: grey-blue feathers with darker flecks and lines.
import { DataTexture, NearestFilter, RGBAFormat, SRGBColorSpace } from 'three';

let shared = null;

/** The 64 × 32 picture's RGBA bytes, top row first. */
export function elytraPixels() {
  const data = new Uint8Array(64 * 32 * 4);
  for (let y = 0; y <= 21; y++)
    for (let x = 22; x <= 45; x++) {
      let v = 118 + Math.round(6 * Math.sin(1.7 * x + 0.9 * y)) - 2 * y;
      if ((x + y) % 5 === 0) v -= 14;
      data.set([v - 6, v, v + 14, 255], (y * 64 + x) * 4);
    }
  for (const y of [2, 6, 10, 14, 18]) for (let x = 24; x <= 43; x++) data.set([70, 74, 92, 255], (y * 64 + x) * 4);
  return data;
}

export function elytraTexture() {
  if (shared) return shared;
  // A data texture's first row is the bottom of the picture.
  const top = elytraPixels();
  const rows = new Uint8Array(top.length);
  for (let y = 0; y < 32; y++) rows.set(top.subarray(y * 256, y * 256 + 256), (31 - y) * 256);
  shared = new DataTexture(rows, 64, 32, RGBAFormat);
  shared.magFilter = NearestFilter;
  shared.minFilter = NearestFilter;
  shared.colorSpace = SRGBColorSpace;
  shared.needsUpdate = true;
  return shared;
}
