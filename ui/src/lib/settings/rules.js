// Pure rules of the settings dialog.
import { formatDecimal, formatSize } from '../format.js';
import { translate } from '../i18n/i18n.svelte.js';

const BOOL_DEFAULTS = {
  discordRichPresenceDisabled: false,
  discordShowLauncherVersion: true,
  discordShowLauncherNick: true,
  discordShowPlayingVersion: true,
  discordShowPlayingNick: true,
  discordShowModloaderIcons: true,
  versionsShowReleasesOnly: false,
  versionsHideModLoaders: false,
  closeToTray: false,
  hideWhileGaming: false,
  gpuHighPerformance: true,
  javaAutoUpdate: true
};

export function withPersistDefaults(persist) {
  const out = { ...(persist ?? {}) };
  for (const [k, v] of Object.entries(BOOL_DEFAULTS)) if (out[k] == null) out[k] = v;
  return out;
}

export const MEMORY_MIN_MB = 1024;
export const MEMORY_STEP_MB = 512;
export const MEMORY_DEFAULT_MAX_MB = 16384;
export const WINDOW_SIZES = ['1280x720', '1600x900', '1920x1080', '2560x1440'];

export function memoryMaximum(totalMb) {
  if (!(totalMb > 0)) return MEMORY_DEFAULT_MAX_MB;
  return Math.max(MEMORY_MIN_MB, Math.floor((totalMb - 2048) / 512) * 512);
}

export function memoryAutoValue(totalMb) {
  if (!(totalMb > 0)) return 4096;
  const max = memoryMaximum(totalMb);
  return Math.min(max, Math.max(2048, Math.floor(totalMb / 4 / 512) * 512));
}

/** MiB as gigabytes: whole when whole, else to one decimal. */
export function gbText(mb) {
  const v = mb / 1024;
  return translate('unit.gb', { v: formatDecimal(v, Number.isInteger(v) ? 0 : 1) });
}

/** The major to keep when the vendor changes. */
export function majorForVendor(vendor, major) {
  const majors = vendor?.majors ?? [];
  if (majors.includes(major)) return major;
  if (majors.includes(21)) return 21;
  return majors.length ? majors[majors.length - 1] : 21;
}

/** The settings patch for a vendor choice, or null when nothing changes. */
export function vendorPatch(persist, id) {
  const current = persist?.javaVendor || 'temurin';
  if (current === id) return null;
  return { javaVendor: id === 'temurin' ? null : id };
}

export function bytesText(bytes) {
  return formatSize(bytes, 'short');
}

export function sizeOption(tweaks) {
  return tweaks?.width && tweaks?.height ? tweaks.width + 'x' + tweaks.height : '';
}

export function sizeFromOption(value) {
  const m = /^(\d+)x(\d+)$/.exec(value ?? '');
  return m ? { width: Number(m[1]), height: Number(m[2]) } : { width: null, height: null };
}
