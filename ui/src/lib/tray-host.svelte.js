// Whether the desktop shows a tray icon at all. Its own module, since the settings read it and
// the tray menu, which knows the home screen, starts following it.
import { invoke, listen } from './bridge.js';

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
