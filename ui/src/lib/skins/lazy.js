// The 3-D figures come after the first screen: the page shows the flat figure first, and the
// 3-D viewer, whose first frame keeps the page busy for a moment (more so on a software
// renderer), starts only once the screen around it stands.
import { whenAnswered } from '../bridge.js';

// The screen counts as standing this long after its first paint at the latest, even when a
// call (a slow network, say) still waits for its answer.
export const FIRST_SCREEN_CAP_MS = 2500;

let loading = null;
let loaded = false;

/** The 3-D module, loaded once; a failed load may be tried again. */
export function load3d() {
  loading ??= import('./three-stage.js').then(
    (m) => {
      loaded = true;
      return m;
    },
    (e) => {
      loading = null;
      throw e;
    }
  );
  return loading;
}

/** Runs fn once the frame being built now has been painted. */
export function afterFirstPaint(fn) {
  requestAnimationFrame(() => setTimeout(fn, 0));
}

/**
 * Runs fn once the first screen stands: its first frame painted, the calls it made answered,
 * and their answers painted too. Once the 3-D module is there (a later screen), the first
 * paint is enough: a long call then running (an install) must not hold the figure back.
 */
export function afterFirstScreen(fn) {
  if (loaded) return afterFirstPaint(fn);
  afterFirstPaint(() => {
    let done = false;
    const go = () => {
      if (done) return;
      done = true;
      afterFirstPaint(fn);
    };
    whenAnswered().then(go);
    setTimeout(go, FIRST_SCREEN_CAP_MS);
  });
}
