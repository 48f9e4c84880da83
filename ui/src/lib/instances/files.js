// The instance view's file browser and media tabs: sizes, icons and dates.
import { formatSize } from '../format.js';
import { localeTag } from '../i18n/i18n.svelte.js';

export function browseSize(bytes) {
  return formatSize(bytes, 'fine');
}

const KINDS = [
  [['jar'], 'package'],
  [['log'], 'log'],
  [['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp'], 'image'],
  [['zip', 'gz', 'rar', '7z', 'tar', 'mrpack'], 'archive'],
  [['json', 'json5', 'js', 'mcmeta', 'nbt', 'dat'], 'code'],
  [['txt', 'md', 'cfg', 'conf', 'ini', 'properties', 'toml', 'yml', 'yaml', 'snbt'], 'text']
];

/** The icon kind of an entry by the lower-cased extension after its last dot. */
export function entryKind(entry) {
  if (entry.isDir) return 'folder';
  const name = String(entry.name ?? '');
  const dot = name.lastIndexOf('.');
  const ext = dot >= 0 ? name.slice(dot + 1).toLowerCase() : '';
  for (const [exts, kind] of KINDS) if (exts.includes(ext)) return kind;
  return 'file';
}

export const joinPath = (names) => (names.length ? names.join('/') : null);

function formatUnix(seconds, options) {
  if (!seconds) return '';
  return new Intl.DateTimeFormat(localeTag(), options).format(new Date(seconds * 1000));
}

/** Screenshots: medium date and short time. */
export const shotDate = (s) => formatUnix(s, { dateStyle: 'medium', timeStyle: 'short' });
/** The file list: short date and short time. */
export const entryDate = (s) => formatUnix(s, { dateStyle: 'short', timeStyle: 'short' });
/** The full local date and time of a world. */
export const fullDate = (s) => formatUnix(s, { dateStyle: 'full', timeStyle: 'short' });

/** The screenshot a step from the shown one, wrapping around. */
export const stepIndex = (index, step, count) => (index + step + count) % count;
