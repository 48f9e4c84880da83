// The tray menu follows the interface: its language and the recent instances.
import { navigate } from '../navigate.js';
import { hasShell, invoke, listen } from '../bridge.js';
import { instanceTitle } from '../format.js';
import { translate } from '../i18n/i18n.svelte.js';
import { TrayPlayRequest } from '../dialogs.svelte.js';
import { followTrayHost } from '../tray-host.svelte.js';
import { HomeStore } from '../home/store.svelte.js';

export { TrayHost, followTrayHost } from '../tray-host.svelte.js';

export const TRAY_RECENT_LIMIT = 6;

export function traySpec(recent) {
  return {
    open: translate('tray.open'),
    play: translate('tray.play'),
    quit: translate('tray.quit'),
    recent: recent.slice(0, TRAY_RECENT_LIMIT).map((r) => ({ rowId: r.rowId, label: instanceTitle(r) }))
  };
}

export const TrayMenu = {
  started: false,
  lastSpec: '',

  start() {
    if (this.started || !hasShell()) return;
    this.started = true;
    HomeStore.start();
    followTrayHost();
    try {
      listen('tray-play', (rowId) => this.play(rowId));
    } catch {
      // the tray stays without its play items
    }
  },

  sync(exec = invoke) {
    if (!hasShell()) return;
    const spec = traySpec(HomeStore.recent);
    const text = JSON.stringify(spec);
    if (text === this.lastSpec) return;
    this.lastSpec = text;
    exec('tray_sync', { spec }).catch(() => {
      this.lastSpec = '';
    });
  },

  async play(rowId) {
    if (!HomeStore.rows.some((r) => r.rowId === rowId)) await HomeStore.refresh();
    const row = HomeStore.rows.find((r) => r.rowId === rowId);
    if (!row) return;
    TrayPlayRequest.rowId = rowId;
    const path =
      '/instances/browse?row=' + encodeURIComponent(rowId) + '&label=' + encodeURIComponent(instanceTitle(row));
    navigate(path);
  }
};
