// Dark and light themes and the nine accent palettes, kept in the page's local storage.
export const DEFAULT_PALETTE = 'pink';

export const PALETTES = [
  { id: 'pink', base: '#ec7fab', rgb: '236 127 171', hoverDark: '#f08fbb', hoverLight: '#e0659f', textLight: '#c61d62', second: '#c16fff' },
  { id: 'discord', base: '#5865f2', rgb: '88 101 242', hoverDark: '#7c8cf8', hoverLight: '#4752c4', textLight: '#4554f1', second: '#7289da' },
  { id: 'cyan', base: '#00bcd4', rgb: '0 188 212', hoverDark: '#4dd0e1', hoverLight: '#0097a7', textLight: '#007482', second: '#26c6da' },
  { id: 'red', base: '#e53935', rgb: '229 57 53', hoverDark: '#ef5350', hoverLight: '#c62828', textLight: '#cd1e1a', second: '#ff5252' },
  { id: 'gold', base: '#e67e22', rgb: '230 126 34', hoverDark: '#f39c12', hoverLight: '#d35400', textLight: '#9f5412', second: '#f39c12' },
  { id: 'purple', base: '#8e44ad', rgb: '142 68 173', hoverDark: '#9b59b6', hoverLight: '#702989', textLight: '#8e44ad', second: '#9b59b6' },
  { id: 'gray', base: '#9ca3af', rgb: '156 163 175', hoverDark: '#d1d5db', hoverLight: '#6b7280', textLight: '#616978', second: '#d1d5db' },
  { id: 'medelsin', base: '#d77a56', rgb: '215 122 86', hoverDark: '#e49575', hoverLight: '#b95c37', textLight: '#ab4d29', second: '#f1b390' },
  { id: 'dragon', base: '#22b369', rgb: '34 179 105', hoverDark: '#2ec97a', hoverLight: '#1a9456', textLight: '#177746', second: '#62eda0' }
].map((p) => ({ ...p, label: 'settings.palette.' + p.id }));

const THEME_KEY = 'ui-theme';
const PALETTE_KEY = 'ui-palette';

function channel(v) {
  const c = v / 255;
  return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
}

/** The text colour for an accent: dark on light accents, white on dark ones (WCAG luminance). */
export function onAccentColor(hex) {
  const h = hex.replace('#', '');
  const [r, g, b] = [0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16));
  const l = 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  return l > 0.25 ? '#14161a' : '#ffffff';
}

function store() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function storedTheme() {
  try {
    const v = store()?.getItem(THEME_KEY);
    return v === 'dark' || v === 'light' ? v : 'system';
  } catch {
    return 'system';
  }
}

export function storedPalette() {
  try {
    const v = store()?.getItem(PALETTE_KEY);
    return PALETTES.some((p) => p.id === v) ? v : DEFAULT_PALETTE;
  } catch {
    return DEFAULT_PALETTE;
  }
}

function systemDark() {
  try {
    return globalThis.matchMedia('(prefers-color-scheme: dark)').matches;
  } catch {
    return true;
  }
}

export function resolveTheme(choice) {
  if (choice === 'dark' || choice === 'light') return choice;
  return systemDark() ? 'dark' : 'light';
}

export function applyTheme(choice, save = true) {
  document.documentElement.dataset.theme = resolveTheme(choice);
  if (!save) return;
  try {
    if (choice === 'dark' || choice === 'light') store()?.setItem(THEME_KEY, choice);
    else store()?.removeItem(THEME_KEY);
  } catch {
    // the look still changes for this run
  }
}

export function watchSystemTheme() {
  let query;
  try {
    query = globalThis.matchMedia('(prefers-color-scheme: dark)');
  } catch {
    return () => {};
  }
  const onChange = () => {
    if (storedTheme() === 'system') applyTheme('system', false);
  };
  query.addEventListener('change', onChange);
  return () => query.removeEventListener('change', onChange);
}

/** The eight custom properties of a palette, by name. */
export function paletteProperties(p) {
  return {
    '--pal-rgb': p.rgb,
    '--pal-dark': p.base,
    '--pal-dark-hover': p.hoverDark,
    '--pal-dark-on': onAccentColor(p.base),
    '--pal-light': p.hoverLight,
    '--pal-light-hover': p.textLight,
    '--pal-light-on': onAccentColor(p.hoverLight),
    '--pal-second': p.second
  };
}

export function applyPalette(id, save = true) {
  const p = PALETTES.find((x) => x.id === id) ?? PALETTES[0];
  const root = document.documentElement;
  for (const [k, v] of Object.entries(paletteProperties(p))) root.style.setProperty(k, v);
  if (!save) return;
  try {
    store()?.setItem(PALETTE_KEY, p.id);
  } catch {
    // the look still changes for this run
  }
}
