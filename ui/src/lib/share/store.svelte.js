// One share dialog's state: the overview of the instance, the player's choices, the run and its
// report. The progress line itself is the page's console progress.
import { invoke } from '../bridge.js';
import { friendlyError, isCancelled } from '../errors.js';
import { translate } from '../i18n/i18n.svelte.js';
import { percentOf } from '../progress/store.svelte.js';
import { DEFAULT_VERSION, ExportSelection } from './selection.js';

const trimmed = (v) => (typeof v === 'string' ? v.trim() : '');

export class ExportStore {
  overview = $state.raw(null);
  selection = $state.raw(new ExportSelection([]));
  loading = $state(true);
  running = $state(false);
  error = $state(null);
  result = $state.raw(null);
  name = $state('');
  version = $state(DEFAULT_VERSION);
  target = $state('mrpack');
  serverFormat = $state('zip');
  includeIcon = $state(true);

  constructor(rowId, exec = invoke) {
    this.rowId = rowId;
    this.exec = exec;
  }

  get modded() {
    return !!this.overview?.loader;
  }

  get canRun() {
    if (!this.overview || this.running || this.loading) return false;
    if (this.target === 'server') return this.modded;
    return !this.selection.empty && trimmed(this.name) !== '';
  }

  async load() {
    this.loading = true;
    this.error = null;
    try {
      const overview = await this.exec('pack_export_overview', { rowId: this.rowId });
      const saved = overview?.saved ?? null;
      this.overview = overview;
      this.selection = new ExportSelection(overview?.tree).reset(saved?.selected ?? null);
      this.name = trimmed(saved?.name) || (overview?.label ?? '');
      this.version = trimmed(saved?.version) || DEFAULT_VERSION;
      this.target = saved?.target === 'server' && overview?.loader ? 'server' : 'mrpack';
      this.serverFormat = saved?.serverFormat === 'folder' ? 'folder' : 'zip';
      this.includeIcon = typeof saved?.includeIcon === 'boolean' ? saved.includeIcon : true;
    } catch (e) {
      this.error = friendlyError(e);
    } finally {
      this.loading = false;
    }
  }

  settings() {
    const paths = this.selection.paths;
    return {
      name: trimmed(this.name),
      version: trimmed(this.version) || DEFAULT_VERSION,
      selected: paths.length ? paths : null,
      target: this.target,
      serverFormat: this.serverFormat,
      includeIcon: this.includeIcon
    };
  }

  async run() {
    if (!this.canRun) return;
    this.running = true;
    this.error = null;
    this.result = null;
    try {
      this.result = await this.exec('pack_export_run', { rowId: this.rowId, settings: this.settings() });
    } catch (e) {
      // A cancelled export simply returns to the form.
      if (!isCancelled(e)) this.error = friendlyError(e);
    } finally {
      this.running = false;
    }
  }

  cancel() {
    if (!this.running) return;
    this.exec('pack_export_cancel').catch(() => {});
  }

  async reveal() {
    if (!this.result?.path) return;
    try {
      await this.exec('pack_export_reveal', { path: this.result.path });
    } catch (e) {
      this.error = friendlyError(e);
    }
  }
}

/** The text and fill of the running export's bar from the page's progress line. */
export function exportProgress(line) {
  const ours = line && line.phase === 'export' ? line : null;
  return { text: ours?.message || translate('export.running'), percent: ours ? percentOf(ours) : null };
}
