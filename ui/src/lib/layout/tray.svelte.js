// The tray menu follows the interface: its language and the recent instances.
import { navigate } from '../navigate.js';
import { hasShell, invoke, listen } from '../bridge.js';
import { instanceTitle } from '../format.js';
import { translate } from '../i18n/i18n.svelte.js';
import { TrayPlayRequest } from '../dialogs.svelte.js';
import { HomeStore } from '../home/store.svelte.js';

export const TRAY_RECENT_LIMIT = 6;

/**
 * Whether a panel shows the tray icon (a StatusNotifier host is there): closing to the tray takes
 * effect only then, else the window minimises. Null until the shell has said.
 */
export const TrayHost = $state({ present: null });
let hostEvents = 0;

/** Asks the shell once and follows its "tray-host" events from then on. */
export function followTrayHost() {
  try {
    listen('tray-host', (payload) => {
      hostEvents += 1;
      TrayHost.present = payload?.present === true;
    });
  } catch {
    // the answer below is all the page learns
  }
  const before = hostEvents;
  invoke('plugin:tray|host_present').then(
    (present) => {
      // An event that came meanwhile is newer than this answer.
      if (hostEvents === before) TrayHost.present = present === true;
    },
    () => {}
  );
}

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
