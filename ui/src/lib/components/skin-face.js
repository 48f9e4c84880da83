// The 8 × 8 face of a skin (with its hat layer), once per url for the life of the page.
const faces = new Map();

function makeFace(url) {
  return new Promise((resolve) => {
    const img = new Image();
    img.crossOrigin = 'anonymous';
    img.onload = () => {
      try {
        const c = document.createElement('canvas');
        c.width = 8;
        c.height = 8;
        const g = c.getContext('2d');
        g.imageSmoothingEnabled = false;
        g.drawImage(img, 8, 8, 8, 8, 0, 0, 8, 8);
        if (img.naturalHeight >= 32) g.drawImage(img, 40, 8, 8, 8, 0, 0, 8, 8);
        resolve(c.toDataURL('image/png'));
      } catch {
        resolve(null);
      }
    };
    img.onerror = () => resolve(null);
    img.src = url;
  });
}

export function faceOf(url) {
  let p = faces.get(url);
  if (!p) faces.set(url, (p = makeFace(url)));
  return p;
}
