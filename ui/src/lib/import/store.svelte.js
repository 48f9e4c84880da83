// The import from other launchers: one store for the whole interface, so a running import, its
// found list and its report survive closing the dialog; and the two operations of the offer.
import { hasShell, invoke, listen } from '../bridge.js';
import { describeError, reportFailure } from '../errors.js';
import { translate } from '../i18n/i18n.svelte.js';
import { HomeStore } from '../home/store.svelte.js';
import { showSkippedAssets, skippedOf } from '../progress/lines.js';

export const LAUNCHER_ORDER = ['official', 'prism', 'multimc', 'curseforge', 'modrinth', 'atlauncher', 'folder'];
const LOADER_NAMES = { fabric: 'Fabric', quilt: 'Quilt', forge: 'Forge', neoforge: 'NeoForge' };

export const canImport = (found) => !!found?.gameVersion;

export function foundCaption(found) {
  if (!found.gameVersion) return translate('import.noVersion');
  const loader = found.loader ? (LOADER_NAMES[found.loader] ?? found.loader) : translate('versions.vanillaName');
  return loader + ' · ' + found.gameVersion;
}

export class ImportStoreClass {
  found = $state([]);
  selected = $state(new Set());
  scanning = $state(false);
  scanned = $state(false);
  picking = $state(false);
  running = $state(false);
  cancelling = $state(false);
  progress = $state(null);
  report = $state(null);
  error = $state(null);
  // The back end's own text behind error, when error is its translation.
  errorDetail = $state(null);
  #unlisten = null;

  constructor({ exec = invoke, shell = hasShell, refresh = () => HomeStore.refresh() } = {}) {
    this.exec = exec;
    this.shell = shell;
    this.refreshHome = refresh;
  }

  get groups() {
    return LAUNCHER_ORDER.map((launcher) => ({ launcher, items: this.found.filter((f) => f.launcher === launcher) })).filter(
      (g) => g.items.length
    );
  }
  get chosen() {
    return this.found.filter((f) => this.selected.has(f.id));
  }
  get percent() {
    const p = this.progress;
    if (!p || p.stage !== 'copy' || !(p.size > 0)) return null;
    return Math.min(100, Math.round((p.done / p.size) * 100));
  }
  get current() {
    return this.progress ? (this.found.find((f) => f.id === this.progress.id) ?? null) : null;
  }

  #merge(instances, tick) {
    const list = Array.isArray(instances) ? instances : [];
    const next = [...this.found];
    for (const item of list) {
      const i = next.findIndex((f) => f.id === item.id);
      if (i >= 0) next[i] = item;
      else next.push(item);
    }
    this.found = next;
    if (tick) {
      const sel = new Set(this.selected);
      for (const item of list) if (canImport(item) && !item.imported) sel.add(item.id);
      this.selected = sel;
    }
  }

  async scan() {
    if (this.scanning || !this.shell()) return;
    this.scanning = true;
    this.error = null;
    this.errorDetail = null;
    try {
      const answer = await this.exec('import_scan');
      this.#merge(answer?.instances, this.selected.size === 0);
    } catch (e) {
      ({ text: this.error, detail: this.errorDetail } = describeError(e));
    } finally {
      this.scanning = false;
      this.scanned = true;
    }
  }

  async pickFolder() {
    if (this.picking || this.running) return;
    this.picking = true;
    this.error = null;
    this.errorDetail = null;
    try {
      const answer = await this.exec('import_scan_folder', {
        title: translate('import.pickTitle'),
        accept: translate('common.select'),
        cancel: translate('common.cancel')
      });
      if (answer) this.#merge(answer.instances, true);
    } catch (e) {
      ({ text: this.error, detail: this.errorDetail } = describeError(e));
    } finally {
      this.picking = false;
    }
  }

  toggle(found) {
    if (this.running || !canImport(found)) return;
    const sel = new Set(this.selected);
    if (sel.has(found.id)) sel.delete(found.id);
    else sel.add(found.id);
    this.selected = sel;
  }

  async run() {
    // Only instances that can be imported ever go out, whatever the selection holds.
    const ids = this.chosen.filter(canImport).map((f) => f.id);
    if (this.running || !ids.length) return;
    this.running = true;
    this.cancelling = false;
    this.error = null;
    this.errorDetail = null;
    this.report = null;
    this.progress = null;
    try {
      this.#unlisten = listen('import-progress', (p) => (this.progress = p));
    } catch {
      this.#unlisten = null;
    }
    try {
      const answer = await this.exec('import_run', { ids });
      this.report = answer;
      const done = new Set((answer?.outcomes ?? []).filter((o) => o.rowId).map((o) => o.id));
      this.found = this.found.map((f) => (done.has(f.id) ? { ...f, imported: true } : f));
      this.selected = new Set([...this.selected].filter((id) => !done.has(id)));
      this.refreshHome();
      // The versions it installed may lack game files the server did not give.
      const short = (answer?.outcomes ?? []).filter((o) => o.rowId && skippedOf(o));
      if (short.length)
        showSkippedAssets(
          short.reduce((n, o) => n + skippedOf(o), 0),
          [...new Set(short.map((o) => o.versionId))]
        );
    } catch (e) {
      ({ text: this.error, detail: this.errorDetail } = reportFailure('Перенос: не получился', e));
    } finally {
      this.running = false;
      this.cancelling = false;
      this.progress = null;
      this.#unlisten?.();
      this.#unlisten = null;
    }
  }

  cancel() {
    if (!this.running || this.cancelling) return;
    this.cancelling = true;
    this.exec('import_cancel').catch(() => {});
  }

  get importedCount() {
    return (this.report?.outcomes ?? []).filter((o) => o.rowId).length;
  }

  progressText() {
    if (this.cancelling) return translate('import.cancelling');
    const p = this.progress;
    if (!p) return translate('import.preparing');
    const name = this.current?.name ?? '';
    let text = translate(p.stage === 'copy' ? 'import.copying' : 'import.loader', { name });
    if (p.total > 1) text += ' · ' + translate('import.step', { index: p.index + 1, total: p.total });
    return text;
  }

  bubble() {
    if (this.report && !this.running) {
      const count = this.importedCount;
      if (this.report.cancelled) return translate('import.pixel.cancelled', { count });
      return count > 0 ? translate('import.pixel.done', { count }) : translate('import.pixel.failed');
    }
    if (this.scanning && !this.found.length) return translate('import.pixel.searching');
    if (this.scanned && !this.found.length) return translate('import.pixel.nothing');
    return translate('import.pixel.intro');
  }
}

export const ImportStore = new ImportStoreClass();

export async function importOfferCount(exec = invoke) {
  if (!hasShell()) return 0;
  try {
    const n = await exec('import_offer');
    return typeof n === 'number' ? n : 0;
  } catch {
    return 0;
  }
}

export async function dismissImportOffer(exec = invoke) {
  try {
    await exec('import_offer_dismiss');
  } catch {
    // the offer comes back next time; nothing else depends on it
  }
}
