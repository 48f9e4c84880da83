// The one progress line of the page: fed by the back end's console-progress events and by the
// interface's own flows, shown by the progress strip.
import { friendlyError } from '../errors.js';
import { formatDecimal, formatSize } from '../format.js';
import { translate } from '../i18n/i18n.svelte.js';

export const SUCCESS_LINE_MS = 3500;

// The line is kept as given (not made deeply reactive), so the success timer can tell it by
// identity.
class ProgressStore {
  line = $state.raw(null);
  // What a finished job left for the player to act on (files it could not fetch): shown while
  // no job runs, until the player puts it away or acts on it.
  notice = $state.raw(null);
}

export const installProgress = new ProgressStore();

// What the strip measured of the running line, for the other places that show the job.
export const progressStats = $state({ speed: '', eta: '', got: '' });

export function setProgress(line) {
  installProgress.line = line;
  if (line && line.variant === 'success') {
    setTimeout(() => {
      if (installProgress.line === line) installProgress.line = null;
    }, SUCCESS_LINE_MS);
  }
}

/** A notice in the strip below any running line: {message, action?: {label, run}}. */
export function setNotice(notice) {
  installProgress.notice = notice ? { phase: 'notice', done: 1, total: 1, bytes: 0, ...notice, variant: 'warning' } : null;
}

/** Removes the line whatever it shows, an error line too. */
export function clearLine() {
  installProgress.line = null;
}

export function clearProgress() {
  if (installProgress.line?.variant !== 'error') installProgress.line = null;
}

/** A line that is no job in progress: a result, to read. */
export function isEndLine(line) {
  return !line || line.variant === 'error' || line.variant === 'success' || line.variant === 'warning';
}

export function progressFromEvent(payload) {
  let params;
  let detail = null;
  if (payload.params && typeof payload.params === 'object') {
    params = { ...payload.params };
    if (typeof params.error === 'string') {
      const raw = params.error;
      params.error = friendlyError(raw);
      if (params.error !== raw) detail = raw;
    }
  }
  const message = payload.key ? translate(payload.key, params) : (payload.message ?? '');
  return {
    ...(payload.key ? { key: payload.key } : {}),
    phase: payload.phase ?? '',
    done: payload.done ?? 0,
    total: payload.total ?? 0,
    message,
    variant: payload.variant ?? 'determinate',
    bytes: payload.bytes ?? 0,
    // The back end's own text behind a translated failure, for the player to look up.
    ...(detail ? { detail } : {})
  };
}

export function percentOf(line) {
  if (!line || line.variant !== 'determinate' || !(line.total > 0)) return null;
  return Math.min(100, Math.round((line.done / line.total) * 100));
}

const WINDOW_MS = 4000;
const MIN_SPAN_S = 0.8;
const STALE_MS = 2500;

/** Speed and time left from the lines of the last four seconds. */
export class ProgressMeter {
  samples = [];
  phase = null;
  speed = 0;
  speedAt = 0;
  eta = null;

  update(line, now) {
    if (isEndLine(line)) {
      this.samples = [];
      this.speed = 0;
      this.eta = null;
      this.phase = null;
      this.startBytes = null;
      return;
    }
    if (line.phase !== this.phase) {
      this.samples = [];
      this.phase = line.phase;
      this.eta = null;
      this.startBytes = line.bytes || null;
    }
    // The bytes are the process's running total: the job's own count starts at its first report
    // that carries one (the interface's own lines carry none).
    if (this.startBytes == null && line.bytes > 0) this.startBytes = line.bytes;
    this.samples.push({ at: now, bytes: line.bytes, done: line.done });
    this.samples = this.samples.filter((s) => s.at >= now - WINDOW_MS);
    const first = this.samples[0];
    const span = (now - first.at) / 1000;
    if (span < MIN_SPAN_S) return;
    if (line.bytes - first.bytes > 0) {
      this.speed = (line.bytes - first.bytes) / span;
      this.speedAt = now;
    }
    const rate = (line.done - first.done) / span;
    this.eta =
      line.variant === 'determinate' && rate > 0 && line.total > line.done
        ? (line.total - line.done) / rate
        : null;
  }

  /** Bytes downloaded since the job's phase began, as text; empty below a kilobyte. */
  gotText(line) {
    const got = (line?.bytes ?? 0) - (this.startBytes ?? line?.bytes ?? 0);
    if (isEndLine(line) || got < 1024) return '';
    return formatSize(got, 'short');
  }

  speedText(now) {
    if (this.speed < 1024 || now - this.speedAt > STALE_MS) return '';
    const mb = this.speed / 1048576;
    if (mb >= 1) return translate('progress.speedMb', { v: formatDecimal(mb, 1) });
    return translate('progress.speedKb', { v: Math.round(this.speed / 1024) });
  }

  etaText(line) {
    const p = percentOf(line);
    if (this.eta === null || this.eta > 3600 || p === null || p === 100) return '';
    if (this.eta < 60) return translate('progress.etaSec', { n: Math.max(1, Math.round(this.eta)) });
    return translate('progress.etaMin', { n: Math.ceil(this.eta / 60) });
  }
}
