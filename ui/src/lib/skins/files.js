import { checkSkinImage } from './skins.js';

/** A picked or dropped file as a data URL. */
export function readDataUrl(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('read'));
    reader.readAsDataURL(file);
  });
}

/**
 * A picked skin file: its data URL and the check of its picture, and the size error text for a
 * picture that is no skin (null when it is one).
 */
export async function readSkinFile(file, t) {
  const url = await readDataUrl(file);
  const check = await checkSkinImage(url);
  return { url, check, sizeError: check.ok ? null : t('skins.badSize', { w: check.width, h: check.height }) };
}
