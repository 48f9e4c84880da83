// The interface's shared skin code: the built-in skins, skin keys, the skin commands, the check
// of a picked picture and the cape thumbnails.
import { hasShell, invoke } from '../bridge.js';

export const DEFAULT_SKIN_LIST = [
  ['steve', 'classic'],
  ['alex', 'slim'],
  ['zuri', 'classic'],
  ['sunny', 'classic'],
  ['noor', 'slim'],
  ['makena', 'slim'],
  ['kai', 'classic'],
  ['efe', 'slim'],
  ['ari', 'classic']
];

export const skinPath = (name, variant) => (variant === 'slim' ? '/skins/slim/' : '/skins/wide/') + name + '.png';
export const STEVE = skinPath('steve', 'classic');

export const defaultSkins = DEFAULT_SKIN_LIST.map(([name, variant]) => ({
  name,
  variant,
  url: skinPath(name, variant),
  key: 'default:' + name + ':' + variant,
  label: 'skins.default.' + name
}));

/** Same skin: equal keys, or two built-in keys of one skin name whatever the arm model. */
export function skinKeyEqual(a, b) {
  if (!a) return false;
  if (a === b) return true;
  if (typeof b !== 'string' || !a.startsWith('default') || !b.startsWith('default')) return false;
  return a.split(':')[1] === b.split(':')[1];
}

export const SkinsApi = {
  get available() {
    return hasShell();
  },
  state: () => invoke('skins_state', {}),
  openFolder: () => invoke('skins_open_folder'),
  add: (pngBase64, name, variant) => invoke('skins_add', { pngBase64, name, variant }),
  update: (id, variant, name, pngBase64) => invoke('skins_update', { id, variant, name, pngBase64 }),
  remove: (id) => invoke('skins_remove', { id }),
  selectLocal: (key) => invoke('skins_select_local', { key }),
  profile: (uuid, fresh = false) => invoke('skins_profile', { uuid, fresh }),
  ely: (name) => invoke('skins_ely', { name }),
  apply: (uuid, key, pngBase64, variant, capeId, changeCape) =>
    invoke('skins_apply', { uuid, key, pngBase64, variant, capeId, changeCape })
};

export function loadImage(url) {
  return new Promise((resolve, reject) => {
    const img = new Image();
    // A texture from another origin must not taint the canvas it is read from.
    if (!String(url).startsWith('data:')) img.crossOrigin = 'anonymous';
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error('image'));
    img.src = url;
  });
}

/** The arm model a 64 × 64 skin is drawn for: slim when its widest arm column is empty. */
export function variantFromAlpha(alphaAt) {
  for (let y = 20; y <= 31; y++) for (let x = 54; x <= 55; x++) if (alphaAt(x, y) !== 0) return 'classic';
  return 'slim';
}

export async function checkSkinImage(url) {
  const img = await loadImage(url);
  const width = img.naturalWidth;
  const height = img.naturalHeight;
  const ok = width === 64 && (height === 64 || height === 32);
  if (!ok || height === 32) return { ok, variant: 'classic', width, height };
  const canvas = document.createElement('canvas');
  canvas.width = 64;
  canvas.height = 64;
  const ctx = canvas.getContext('2d');
  if (!ctx) return { ok, variant: 'classic', width: 64, height: 64 };
  try {
    ctx.drawImage(img, 0, 0);
    const data = ctx.getImageData(0, 0, 64, 64).data;
    return { ok, variant: variantFromAlpha((x, y) => data[(y * 64 + x) * 4 + 3]), width, height };
  } catch {
    return { ok, variant: 'classic', width, height };
  }
}

function bytesToBase64(bytes) {
  let bin = '';
  for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(bin);
}

/** The picture's bytes in base64: a data URL's own text, else the fetched file. */
export async function pictureBase64(url) {
  if (String(url).startsWith('data:')) return url.slice(url.indexOf(',') + 1);
  const res = await fetch(url);
  if (!res.ok) throw new Error('HTTP ' + res.status);
  return bytesToBase64(new Uint8Array(await res.arrayBuffer()));
}

const thumbs = new Map();

/** The cape's front, 80 × 128, once per url for the life of the page. */
export function capeThumbnail(url) {
  if (!thumbs.has(url))
    thumbs.set(
      url,
      loadImage(url).then((img) => {
        const canvas = document.createElement('canvas');
        canvas.width = 80;
        canvas.height = 128;
        const ctx = canvas.getContext('2d');
        if (!ctx) return url;
        const s = img.naturalWidth / 64;
        ctx.imageSmoothingEnabled = false;
        ctx.drawImage(img, s, s, 10 * s, 16 * s, 0, 0, 80, 128);
        return canvas.toDataURL('image/png');
      })
    );
  return thumbs.get(url);
}

/** The file name as a skin name: without ".png" in any case, at most 32 characters. */
export function skinNameFromFile(fileName) {
  const name = String(fileName ?? '').replace(/\.png$/i, '').slice(0, 32);
  return name || 'Skin';
}

export const isPngFile = (f) => f?.type === 'image/png' || /\.png$/i.test(f?.name ?? '');
