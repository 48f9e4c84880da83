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
