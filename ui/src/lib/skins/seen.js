// Whether the player can see the window: the page is not hidden, and the shell has not told
// that the window is covered by others or minimised ("window-visibility" {visible}).
import { listen } from '../bridge.js';

let shellSeen = true;
const watchers = new Set();

function changed() {
  for (const fn of [...watchers]) fn();
}

listen('window-visibility', (p) => {
  shellSeen = p?.visible !== false;
  changed();
});
if (typeof document !== 'undefined') document.addEventListener('visibilitychange', changed);

export const windowHidden = () => (typeof document !== 'undefined' && document.hidden) || !shellSeen;

/** Calls fn whenever that may have changed; returns the function that stops it. */
export function onSeenChange(fn) {
  watchers.add(fn);
  return () => watchers.delete(fn);
}
