// Draws the nine built-in skins (our own simple figures) into static/skins/{wide,slim}/.
// Run with `node scripts/draw-skins.mjs` after changing a look below.
import { mkdirSync, writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';

const LOOKS = {
  steve: { model: 'wide', skin: '#c98e6a', hair: '#3b2a1d', shirt: '#2fa3a8', pants: '#3b3f9a', shoes: '#4a4a4a', eyes: '#4a3aa8' },
  alex: { model: 'slim', skin: '#f0c29a', hair: '#d8722b', shirt: '#6aa84f', pants: '#6b4a2b', shoes: '#3d3d3d', eyes: '#2f7d3a', long: true },
  zuri: { model: 'wide', skin: '#7a4e34', hair: '#1d1512', shirt: '#e0a43a', pants: '#2d3142', shoes: '#d9d9d9', eyes: '#2b1a10' },
  sunny: { model: 'wide', skin: '#e8b48c', hair: '#f0d060', shirt: '#f08a3c', pants: '#4a6fa5', shoes: '#ffffff', eyes: '#3a78c2' },
  noor: { model: 'slim', skin: '#b98262', hair: '#241a16', shirt: '#8e5bd6', pants: '#2b2b38', shoes: '#8a5a3b', eyes: '#4a2d1a', long: true },
  makena: { model: 'slim', skin: '#5c3a26', hair: '#120c0a', shirt: '#d94f70', pants: '#f2e6d0', shoes: '#5a3a2a', eyes: '#1a0f08', long: true },
  kai: { model: 'wide', skin: '#d9a47c', hair: '#5a3b22', shirt: '#3a7bd5', pants: '#5c5c5c', shoes: '#222222', eyes: '#5a3b22' },
  efe: { model: 'slim', skin: '#8d5a3c', hair: '#2a1a12', shirt: '#2e9e6b', pants: '#243b55', shoes: '#f0f0f0', eyes: '#2a1a12', long: true },
  ari: { model: 'wide', skin: '#f2d0b0', hair: '#a03a2a', shirt: '#c0c0c8', pants: '#3c3c48', shoes: '#7a2a2a', eyes: '#2a6a8a' }
};

const rgb = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
// A steady speckle, so the figures are not flat blocks of colour.
const shade = (c, x, y, k = 10) => {
  const n = ((x * 73856093) ^ (y * 19349663)) >>> 0;
  const d = (n % (2 * k + 1)) - k;
  return c.map((v) => Math.max(0, Math.min(255, v + d)));
};

export function draw(look) {
  const px = new Uint8Array(64 * 64 * 4);
  const put = (x, y, c, a = 255) => px.set([...c, a], (y * 64 + x) * 4);
  const rect = (x0, y0, w, h, fn) => {
    for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) put(x0 + x, y0 + y, fn(x, y));
  };
  // All six faces of a box of the game's layout; fn gets the face, x, y (y 0 at the top of the side).
  const box = (u, v, w, h, d, fn) => {
    rect(u + d, v, w, d, (x, y) => fn('top', x, y));
    rect(u + d + w, v, w, d, (x, y) => fn('bottom', x, y));
    rect(u, v + d, d, h, (x, y) => fn('side', x, y));
    rect(u + d, v + d, w, h, (x, y) => fn('front', x, y));
    rect(u + d + w, v + d, d, h, (x, y) => fn('side', x, y));
    rect(u + 2 * d + w, v + d, w, h, (x, y) => fn('back', x, y));
  };
  const [skin, hair, shirt, pants, shoes, eyes] = ['skin', 'hair', 'shirt', 'pants', 'shoes', 'eyes'].map((k) => rgb(look[k]));
  const white = [245, 245, 245];
  let sx = 0;
  box(0, 0, 8, 8, 8, (face, x, y) => {
    sx++;
    if (face === 'top' || face === 'back') return shade(hair, x + sx, y);
    if (face === 'bottom') return shade(skin, x, y);
    const fringe = face === 'front' ? y < 2 || (y === 2 && (x === 0 || x === 7)) : y < (look.long ? 7 : 3);
    if (fringe) return shade(hair, x + sx, y);
    if (face === 'front' && y === 4 && (x === 1 || x === 6)) return white;
    if (face === 'front' && y === 4 && (x === 2 || x === 5)) return eyes;
    if (face === 'front' && y === 6 && x >= 3 && x <= 4) return shade(skin, 0, 0, 0).map((v) => v * 0.7);
    return shade(skin, x, y, 6);
  });
  box(16, 16, 8, 12, 4, (face, x, y) => (y >= 10 && face !== 'top' ? shade(pants, x, y) : shade(shirt, x, y)));
  const w = look.model === 'slim' ? 3 : 4;
  for (const [u, v] of [
    [40, 16],
    [32, 48]
  ])
    box(u, v, w, 12, 4, (face, x, y) => (face === 'top' || (face !== 'bottom' && y < 4) ? shade(shirt, x, y) : shade(skin, x, y, 6)));
  for (const [u, v] of [
    [0, 16],
    [16, 48]
  ])
    box(u, v, 4, 12, 4, (face, x, y) => (face === 'bottom' || (face !== 'top' && y >= 9) ? shade(shoes, x, y, 4) : shade(pants, x, y)));
  return px;
}

const CRC = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (buf) => {
  let c = 0xffffffff;
  for (const b of buf) c = CRC[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};
function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'ascii');
  Buffer.from(data).copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}
export function png(px, w, h) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr.set([8, 6, 0, 0, 0], 8);
  const raw = Buffer.alloc(h * (w * 4 + 1));
  for (let y = 0; y < h; y++) Buffer.from(px.subarray(y * w * 4, (y + 1) * w * 4)).copy(raw, y * (w * 4 + 1) + 1);
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr), chunk('IDAT', deflateSync(raw, { level: 9 })), chunk('IEND', Buffer.alloc(0))]);
}

export { LOOKS };

// Every skin in both arm models; the list of built-in skins names the one each wears.
if (import.meta.url === `file://${process.argv[1]}`) {
  const root = new URL('../static/skins/', import.meta.url);
  for (const [name, look] of Object.entries(LOOKS))
    for (const model of ['wide', 'slim']) {
      const dir = new URL(model + '/', root);
      mkdirSync(dir, { recursive: true });
      writeFileSync(new URL(name + '.png', dir), png(draw({ ...look, model }), 64, 64));
    }
}
