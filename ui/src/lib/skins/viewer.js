// The player-model viewer of the skin previews, made one way for every stage and card. Where
// the page cannot draw 3-D (no WebGL), there is no viewer and the caller shows a flat picture.
import { SkinViewer } from 'skinview3d';

export function createViewer({ canvas, width, height, zoom, fov = 38, animation = null, pixelRatio = 'match-device', keep = false, paused = false }) {
  try {
    const viewer = new SkinViewer({
      canvas,
      width,
      height,
      pixelRatio,
      zoom,
      fov,
      enableControls: false,
      preserveDrawingBuffer: keep,
      renderPaused: paused
    });
    viewer.background = null;
    if (animation) viewer.animation = animation;
    return viewer;
  } catch {
    return null;
  }
}
