// The flat figure: the skin's front faces laid out as the figure stands, drawn on a 2-D canvas.
// It holds the stage's place, at the 3-D figure's size, until the 3-D viewer has loaded, so the
// first screen paints without waiting for it and nothing jumps when the figure comes alive.

// The figure is 16 × 32 model pixels: head 8 × 8 over body 8 × 12, arms 4 (slim 3) wide beside
// the body, legs 4 × 12 under it. Each part: [source x, source y, width, height, x, y] of its
// front face in the skin, then of its outer layer (none for a 64 × 32 skin's limbs and body).
const W = 16;
const H = 32;

export function flatParts(variant, legacy = false) {
  const arm = variant === 'slim' ? 3 : 4;
  const parts = [
    // head and hat
    [8, 8, 8, 8, 4, 0],
    // body
    [20, 20, 8, 12, 4, 8],
    // the right arm and leg are on the viewer's left
    [44, 20, arm, 12, 4 - arm, 8],
    [4, 20, 4, 12, 4, 20]
  ];
  if (legacy) {
    // Old skins have one arm and one leg, mirrored for the other side.
    parts.push([44, 20, arm, 12, 12, 8, true], [4, 20, 4, 12, 8, 20, true]);
    parts.push([40, 8, 8, 8, 4, 0]);
    return parts;
  }
  parts.push(
    [36, 52, arm, 12, 12, 8],
    [20, 52, 4, 12, 8, 20],
    // outer layers: hat, jacket, sleeves, trousers
    [40, 8, 8, 8, 4, 0],
    [20, 36, 8, 12, 4, 8],
    [44, 36, arm, 12, 4 - arm, 8],
    [52, 52, arm, 12, 12, 8],
    [4, 36, 4, 12, 4, 20],
    [4, 52, 4, 12, 8, 20]
  );
  return parts;
}

/** Draws the flat figure of a loaded skin picture into a 16 × 32 context. */
export function drawFlat(g, img, variant) {
  const legacy = img.naturalHeight === 32 || img.height === 32;
  const s = (img.naturalWidth || img.width || 64) / 64;
  g.imageSmoothingEnabled = false;
  g.clearRect(0, 0, W, H);
  for (const [sx, sy, w, h, x, y, mirror] of flatParts(variant, legacy)) {
    if (mirror) {
      g.save();
      g.translate(x + w, y);
      g.scale(-1, 1);
      g.drawImage(img, sx * s, sy * s, w * s, h * s, 0, 0, w, h);
      g.restore();
    } else g.drawImage(img, sx * s, sy * s, w * s, h * s, x, y, w, h);
  }
}

const figures = new Map();

/** The flat figure of a skin as a data URL, once per picture and model for the life of the page. */
export function flatFigure(url, variant) {
  const key = (variant === 'slim' ? 'slim|' : 'classic|') + url;
  if (!figures.has(key))
    figures.set(
      key,
      new Promise((resolve) => {
        const img = new Image();
        if (!String(url).startsWith('data:')) img.crossOrigin = 'anonymous';
        img.onload = () => {
          try {
            const c = document.createElement('canvas');
            c.width = W;
            c.height = H;
            drawFlat(c.getContext('2d'), img, variant);
            resolve(c.toDataURL('image/png'));
          } catch {
            resolve(null);
          }
        };
        img.onerror = () => resolve(null);
        img.src = url;
      })
    );
  return figures.get(key);
}

/**
 * Where the 3-D figure stands in a stage of w × h pixels, facing the camera: from the front top
 * edge of its head (16 model pixels above its middle, 4 before it) to the front of its feet
 * (16 below, 2 before), as the viewer's camera sees them (field of view fov degrees, at the
 * viewer's own distance for a zoom); centred across.
 */
export function flatBox(w, h, zoom, fov = 38) {
  const half = Math.tan((fov * Math.PI) / 360);
  const distance = 4.5 + 16.5 / half / zoom;
  const screenY = (y, z) => h / 2 - (y / ((distance - z) * half)) * (h / 2);
  const top = screenY(16, 4);
  const height = screenY(-16, 2) - top;
  return { width: height / 2, height, left: (w - height / 2) / 2, top };
}
