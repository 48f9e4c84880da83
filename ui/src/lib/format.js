// Display formatting that several screens share.
import { localeTag, translate } from './i18n/i18n.svelte.js';

export const LOADER_SUFFIXES = [
  ['-neoforge', 'NeoForge'],
  ['-fabric', 'Fabric'],
  ['-quilt', 'Quilt'],
  ['-forge', 'Forge']
];

export function splitVersionId(id) {
  for (const [suffix, loader] of LOADER_SUFFIXES)
    if (id.endsWith(suffix)) return { loader, game: id.slice(0, -suffix.length) };
  return { loader: null, game: id };
}

export function versionCaption(id) {
  const { loader, game } = splitVersionId(id);
  return (loader ?? translate('versions.vanillaName')) + ' · ' + game;
}

export function instanceTitle(row) {
  if (row.kind !== 'primary') return row.label;
  const { loader, game } = splitVersionId(row.sourceVersionId ?? '');
  return (loader ?? 'Minecraft') + ' ' + game;
}

export function formatPlayTime(seconds) {
  const minutes = Math.floor(seconds / 60);
  if (minutes < 1) return translate('time.lessMinute');
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  if (!h) return translate('time.minutes', { m });
  if (!m) return translate('time.hours', { h });
  return translate('time.hoursMinutes', { h, m });
}

function midnight(ms) {
  const d = new Date(ms);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

export function formatLastPlayed(unixSeconds, now = Date.now()) {
  if (!unixSeconds) return translate('time.neverPlayed');
  const played = unixSeconds * 1000;
  const days = Math.round((midnight(now) - midnight(played)) / 86400000);
  if (days <= 0) return translate(now - played < 600000 ? 'time.justNow' : 'time.playedToday');
  if (days === 1) return translate('time.playedYesterday');
  if (days <= 6) return translate('time.playedDaysAgo', { n: days });
  const date = new Intl.DateTimeFormat(localeTag(), { day: 'numeric', month: 'long' }).format(
    new Date(played)
  );
  return translate('time.playedOn', { date });
}

const compact = new Map();

/** A count in the locale's compact form (1.2K, 3,4 млн). */
export function formatCount(n) {
  const tag = localeTag();
  if (!compact.has(tag)) compact.set(tag, new Intl.NumberFormat(tag, { notation: 'compact', maximumFractionDigits: 1 }));
  return compact.get(tag).format(Number(n) || 0);
}

// Sizes: one way of writing them, with the interface language's units and digits. The presets
// keep each screen's precision: fine for lists of files (bytes, tenths, hundredths of a
// gigabyte), short for downloads and mods (whole kilobytes, tenths of a megabyte), coarse for
// whole folders (whole kilobytes and megabytes, tenths of a gigabyte).
const KIB = 1024;
const MIB = 1048576;
const GIB = 1073741824;
const SIZE_PRESETS = {
  fine: { units: [[GIB, 'unit.gb', 2], [MIB, 'unit.mb', 1], [KIB, 'unit.kb', 1]], bytes: true },
  short: { units: [[MIB, 'unit.mb', 1], [0, 'unit.kb', 0]] },
  coarse: { units: [[GIB, 'unit.gb', 1], [MIB, 'unit.mb', 0], [0, 'unit.kb', 0]] }
};
const numberFormats = new Map();

/** A number with exactly this many fraction digits, in the interface locale. */
export function formatDecimal(v, digits) {
  const key = localeTag() + '|' + digits;
  let f = numberFormats.get(key);
  if (!f) numberFormats.set(key, (f = new Intl.NumberFormat(localeTag(), { minimumFractionDigits: digits, maximumFractionDigits: digits, useGrouping: false })));
  return f.format(v);
}

export function formatSize(bytes, preset = 'fine') {
  const n = Math.max(0, Number(bytes) || 0);
  const p = SIZE_PRESETS[preset];
  if (p.bytes && n < KIB) return translate('unit.b', { v: formatDecimal(n, 0) });
  for (const [from, key, digits] of p.units) {
    if (n < from) continue;
    const v = n / (from || KIB);
    // Kilobytes of the whole-number presets never read 0: a file has at least one.
    return translate(key, { v: formatDecimal(from ? v : Math.max(1, Math.round(v)), digits) });
  }
  return translate('unit.b', { v: formatDecimal(n, 0) });
}

/** Kilobytes below a mebibyte (at least 1), else megabytes with one decimal; nothing without a size. */
export function formatFileSize(bytes) {
  if (bytes == null || !Number.isFinite(bytes)) return '';
  return formatSize(bytes, 'short');
}
