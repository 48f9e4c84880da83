// The launcher's own update as the page sees it: the back end's state and download progress
// (kept current by its events), and the player's answers for this page's life.
import { errorText, hasShell, invoke, listen, logUi } from '../bridge.js';
import { localeState } from '../i18n/i18n.svelte.js';

const LOG = 'Обновление лаунчера: ';

function isList(v) {
  return Array.isArray(v);
}

/**
 * What changed in an update, in the interface language: its own list, else the English, else
 * the Russian one (a present empty list stops the search); without items, the notes alone.
 */
export function changesOf(update, locale = localeState.locale) {
  if (!update) return [];
  const changes = update.changes;
  let list = null;
  if (changes && typeof changes === 'object' && !isList(changes)) {
    for (const id of [locale, 'en', 'ru']) {
      if (isList(changes[id])) {
        list = changes[id].filter((item) => typeof item === 'string' && item.trim() !== '');
        break;
      }
    }
  }
  if (list?.length) return list;
  const notes = typeof update.notes === 'string' ? update.notes.trim() : '';
  return notes ? [notes] : [];
}

class LauncherUpdateStore {
  state = $state(null);
  progress = $state(null);
  installing = $state(false);
  actionError = $state(null);
  later = $state(false);
  playAnyway = $state(false);
  #started = false;
  // A download this page asked for that the launcher has not answered yet.
  #downloadPending = false;
  #stops = [];

  get update() {
    return this.state?.update ?? null;
  }
  /** "required", "optional" or null: whether the update dialog is wanted. */
  get popup() {
    const u = this.update;
    if (!u) return null;
    if (u.required) return this.playAnyway ? null : 'required';
    return this.later ? null : 'optional';
  }
  get percent() {
    const p = this.progress;
    if (!p || !(p.total > 0)) return null;
    return Math.min(100, Math.round((p.downloaded / p.total) * 100));
  }
  get downloading() {
    return !!this.state?.downloading;
  }
  get busy() {
    return !!(this.state?.checking || this.state?.downloading || this.installing);
  }
  /** The failure to show: the player's last action's, else the launcher's own. */
  get error() {
    if (this.actionError) return this.actionError;
    return this.downloading ? null : (this.state?.error ?? null);
  }
  /** The download has received nothing for a while: the player may go on without it. */
  get stalled() {
    return this.downloading && this.state?.stalled === true;
  }

  /** A required update's way out: after a failure, or while its download has gone quiet. */
  get mayPlayWithout() {
    return (!!this.error && !this.installing) || this.stalled;
  }
  /** An optional update can be put off unless it is on its way, and always once it hangs. */
  get mayPostpone() {
    return !(this.installing || this.downloading) || this.stalled;
  }

  init() {
    if (this.#started || !hasShell()) return;
    this.#started = true;
    this.#stops.push(listen('launcher-update-state', (s) => (this.state = s)));
    this.#stops.push(listen('launcher-update-progress', (p) => (this.progress = p)));
    invoke('launcher_update_state').then(
      (s) => (this.state = s),
      () => {}
    );
  }

  async refresh() {
    if (!hasShell()) return;
    try {
      this.state = await invoke('launcher_update_state');
    } catch {
      // the last known state stays
    }
  }

  async check() {
    this.actionError = null;
    logUi(LOG + 'игрок нажал «Проверить»');
    try {
      this.state = await invoke('launcher_update_check');
    } catch {
      // the last known state stays
    }
  }

  async download() {
    this.actionError = null;
    this.progress = null;
    this.#downloadPending = true;
    try {
      await invoke('launcher_update_download');
    } catch (e) {
      this.actionError = errorText(e);
    } finally {
      this.#downloadPending = false;
    }
  }

  /** A required update downloads by itself unless it is there, running or has failed. */
  downloadByItself() {
    const u = this.update;
    if (this.popup !== 'required' || !u || u.downloaded) return false;
    if (this.downloading || this.#downloadPending || this.installing || this.error) return false;
    this.download();
    return true;
  }

  async install() {
    if (this.installing) return;
    this.actionError = null;
    this.installing = true;
    logUi(LOG + 'игрок нажал «Установить» (' + (this.update?.version ?? '?') + ')');
    try {
      // On success the launcher is replaced and restarted: nothing follows here.
      await invoke('launcher_update_install');
    } catch (e) {
      this.actionError = errorText(e);
      this.installing = false;
    }
  }

  postpone() {
    logUi(LOG + 'игрок нажал «Позже»');
    this.later = true;
  }

  skipForNow() {
    logUi(LOG + 'обязательное не скачалось, игрок играет без него');
    this.playAnyway = true;
  }

  /** Stops listening (the tests make a store per case). */
  stop() {
    for (const s of this.#stops.splice(0)) s();
  }
}

/** The what's-new notes of the running build. */
export const WhatsNew = {
  pending: () => invoke('whats_new_pending'),
  dismiss: (build) => invoke('whats_new_dismiss', { build })
};

export function createLauncherUpdate() {
  return new LauncherUpdateStore();
}

export const LauncherUpdate = createLauncherUpdate();
