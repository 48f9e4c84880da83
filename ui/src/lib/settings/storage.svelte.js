// Where the game folder lives and its move to another folder or drive.
import { errorText, hasShell, listen } from '../bridge.js';
import { friendlyError } from '../errors.js';
import { formatSize } from '../format.js';
import { translate } from '../i18n/i18n.svelte.js';
import { SettingsApi } from './api.js';

export const HEADROOM_BYTES = 268435456;

export function sizeText(bytes) {
  return formatSize(bytes, 'coarse');
}

export function storageErrorText(e) {
  const text = errorText(e);
  if (text.startsWith('storage:')) return translate('storage.err.' + text.slice(8));
  return friendlyError(text);
}

export function enoughSpace(plan) {
  if (!plan || plan.fast || plan.freeBytes == null) return true;
  return plan.freeBytes >= plan.needBytes + HEADROOM_BYTES;
}

class StorageStoreClass {
  info = $state(null);
  plan = $state(null);
  pendingTarget = $state(null);
  progress = $state(null);
  notice = $state(null);
  checking = $state(false);
  moving = $state(false);
  cancelling = $state(false);

  get enoughSpace() {
    return enoughSpace(this.plan);
  }
  get percent() {
    const p = this.progress;
    return p && p.total > 0 ? Math.min(100, Math.round((p.done / p.total) * 100)) : null;
  }
  get locked() {
    return this.checking || this.moving;
  }

  #error(e) {
    this.notice = { kind: 'error', text: storageErrorText(e) };
  }

  async load() {
    if (!hasShell()) return;
    try {
      this.info = await SettingsApi.storageInfo();
    } catch (e) {
      this.#error(e);
    }
  }

  async pickFolder() {
    if (this.locked) return;
    this.notice = null;
    let path;
    try {
      // The system's picker draws its buttons in the interface's language too.
      path = await SettingsApi.pickStorageFolder(translate('storage.pick'), translate('common.select'), translate('common.cancel'));
    } catch (e) {
      this.#error(e);
      return;
    }
    if (path) await this.prepare(path);
  }

  async prepareReset() {
    if (this.locked) return;
    this.notice = null;
    await this.prepare(null);
  }

  async prepare(target) {
    this.checking = true;
    this.plan = null;
    try {
      const plan = await SettingsApi.planStorageMove(target);
      // From a folder whose drive is gone nothing is carried: only the place changes.
      this.plan = { ...plan, reset: target === null, gone: !!this.info?.gamesRootMissing };
      this.pendingTarget = target;
    } catch (e) {
      this.#error(e);
    } finally {
      this.checking = false;
    }
  }

  dismissPlan() {
    if (!this.moving) this.plan = null;
  }

  async confirm() {
    if (!this.plan || this.moving || !this.enoughSpace) return;
    const { reset, gone } = this.plan;
    this.moving = true;
    this.cancelling = false;
    this.notice = null;
    this.progress = { phase: 'prepare', done: 0, total: this.plan.needBytes };
    let stop = () => {};
    try {
      stop = listen('storage-move-progress', (p) => {
        if (this.moving) this.progress = p;
      });
    } catch {
      // the move still runs without progress
    }
    try {
      const result = await SettingsApi.moveStorage(this.pendingTarget);
      this.info = result.info;
      this.plan = null;
      this.notice = result.leftovers
        ? { kind: 'leftovers', text: translate('storage.doneLeftovers') }
        : { kind: 'ok', text: translate(gone ? 'storage.doneMissing' : reset ? 'storage.doneReset' : 'storage.done') };
    } catch (e) {
      this.#error(e);
    } finally {
      stop();
      this.progress = null;
      this.moving = false;
      this.cancelling = false;
    }
    await this.load();
  }

  async cancel() {
    if (!this.moving || this.cancelling) return;
    this.cancelling = true;
    await SettingsApi.cancelStorageMove().catch(() => {});
  }
}

export const StorageStore = new StorageStoreClass();
