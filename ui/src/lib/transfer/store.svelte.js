// One transfer dialog's state: the chosen source, its preview against this instance, the parts
// ticked, and the run with its progress.
import { invoke, listen } from '../bridge.js';
import { friendlyError } from '../errors.js';
import { instanceTitle } from '../format.js';
import { translate } from '../i18n/i18n.svelte.js';
import { HomeStore } from '../home/store.svelte.js';

export const PARTS = ['controls', 'options', 'optifine', 'resourcepacks', 'servers', 'worlds'];
const FIXED_HINTS = {
  controls: 'transfer.hint.controls',
  options: 'transfer.hint.options',
  optifine: 'transfer.hint.optifine'
};

export function available(preview, part) {
  if (!preview) return false;
  switch (part) {
    case 'resourcepacks':
      return preview.resourcepacks > 0;
    case 'servers':
      return preview.serversNew > 0;
    case 'worlds':
      return preview.worlds > 0;
    default:
      return !!preview[part];
  }
}

export function pickedParts(preview, choice) {
  return PARTS.filter((p) => choice[p] && available(preview, p));
}

export function partHint(preview, part) {
  if (!available(preview, part)) return translate('transfer.none');
  if (part === 'resourcepacks') return translate('transfer.count', { count: preview.resourcepacks });
  if (part === 'servers') return translate('transfer.serversHint', { count: preview.serversNew });
  if (part === 'worlds') return translate('transfer.count', { count: preview.worlds });
  return translate(FIXED_HINTS[part]);
}

/** The warnings for what is picked, in the order the player reads them. */
export function warnings(preview, picked) {
  if (!preview) return [];
  const has = (p) => picked.includes(p);
  const out = [];
  if (preview.targetOptions) {
    if (has('controls') && has('options')) out.push(translate('transfer.warn.optionsAll'));
    else if (has('controls')) out.push(translate('transfer.warn.controls'));
    else if (has('options')) out.push(translate('transfer.warn.options'));
  }
  if (has('optifine') && preview.targetOptifine) out.push(translate('transfer.warn.optifine'));
  if (has('resourcepacks') && preview.resourcepackConflicts > 0)
    out.push(translate('transfer.warn.resourcepacks', { count: preview.resourcepackConflicts }));
  if (has('servers')) out.push(translate('transfer.warn.servers', { count: preview.serversNew }));
  if (has('worlds'))
    out.push(
      preview.worldConflicts > 0
        ? translate('transfer.warn.worldsRenamed', { count: preview.worldConflicts })
        : translate('transfer.warn.worlds')
    );
  return out;
}

export function transferPercent(progress) {
  if (!progress || !(progress.size > 0)) return null;
  return Math.min(100, Math.round((progress.done / progress.size) * 100));
}

/** Every other instance, most recently played first. */
export function sourceOptions(rows, target) {
  return (rows ?? [])
    .filter((r) => r.rowId !== target)
    .map((r, i) => ({ r, i }))
    .sort((a, b) => (b.r.lastPlayed || 0) - (a.r.lastPlayed || 0) || a.i - b.i)
    .map(({ r }) => ({ value: r.rowId, label: instanceTitle(r) }));
}

export class TransferStore {
  source = $state(null);
  preview = $state.raw(null);
  choice = $state({ controls: true, options: false, optifine: false, resourcepacks: false, servers: false, worlds: false });
  loading = $state(false);
  running = $state(false);
  cancelling = $state(false);
  progress = $state.raw(null);
  result = $state.raw(null);
  error = $state(null);
  #request = 0;

  constructor(target, { exec = invoke, subscribe = listen, refresh = () => HomeStore.refresh() } = {}) {
    this.target = target;
    this.exec = exec;
    this.subscribe = subscribe;
    this.refreshHome = refresh;
  }

  get picked() {
    return pickedParts(this.preview, this.choice);
  }
  get warnings() {
    return warnings(this.preview, this.picked);
  }
  get percent() {
    return transferPercent(this.progress);
  }

  async pick(source) {
    if (this.running) return;
    this.source = source;
    this.preview = null;
    this.result = null;
    this.error = null;
    this.loading = true;
    const request = ++this.#request;
    let preview = null;
    let error = null;
    try {
      preview = await this.exec('transfer_preview', { fromRow: source, toRow: this.target });
    } catch (e) {
      error = friendlyError(e);
    }
    // A preview of a source that is no longer chosen is dropped.
    if (request !== this.#request) return;
    this.preview = preview;
    this.error = error;
    this.loading = false;
  }

  set(part, on) {
    if (this.running) return;
    this.choice = { ...this.choice, [part]: !!on };
  }

  async run() {
    const picked = this.picked;
    if (!this.source || this.running || !picked.length) return;
    const choice = Object.fromEntries(PARTS.map((p) => [p, picked.includes(p)]));
    this.running = true;
    this.cancelling = false;
    this.error = null;
    this.progress = null;
    let stop = null;
    try {
      stop = this.subscribe('transfer-progress', (p) => (this.progress = p));
    } catch {
      stop = null;
    }
    try {
      this.result = await this.exec('transfer_run', { fromRow: this.source, toRow: this.target, choice });
      this.refreshHome();
    } catch (e) {
      this.error = friendlyError(e);
    } finally {
      stop?.();
      this.running = false;
      this.cancelling = false;
      this.progress = null;
    }
  }

  cancel() {
    if (!this.running || this.cancelling) return;
    this.cancelling = true;
    this.exec('transfer_cancel').catch(() => {});
  }
}
