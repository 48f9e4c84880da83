// The page's one still renderer and one live pool, made at their first use.
import { LivePool, StillRenderer } from './cards.js';
import { createViewer } from './viewer.js';
import { loadImage } from './skins.js';

const STILL = { width: 200, height: 280 };
let stills = null;
let pool = null;

function stillViewer() {
  const viewer = createViewer({ canvas: document.createElement('canvas'), ...STILL, pixelRatio: 2, zoom: 0.7, keep: true, paused: true });
  if (!viewer) return null;
  const skin = viewer.playerObject.skin;
  viewer.playerObject.rotation.y = -0.38;
  skin.leftArm.rotation.z = 0.08;
  skin.rightArm.rotation.z = -0.08;
  skin.head.rotation.y = -0.12;
  skin.head.rotation.x = 0.05;
  return viewer;
}

function liveViewer() {
  const viewer = createViewer({ canvas: document.createElement('canvas'), ...STILL, zoom: 0.7, paused: true });
  if (viewer) viewer.playerWrapper.rotation.y = -0.38;
  return viewer;
}

export function stillRenderer() {
  return (stills ??= new StillRenderer(stillViewer, loadImage));
}

export function livePool() {
  return (pool ??= new LivePool({
    makeViewer: liveViewer,
    load: loadImage,
    now: () => performance.now(),
    frame: (fn) => requestAnimationFrame(fn),
    later: (fn, ms) => setTimeout(fn, ms),
    cancel: (id) => clearTimeout(id),
    random: Math.random
  }));
}
