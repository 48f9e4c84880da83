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

const rgbOf = (hex) => {
  const h = hex.replace('#', '');
  return [0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16));
};
const hexOf = (rgb) => '#' + rgb.map((c) => Math.round(c).toString(16).padStart(2, '0')).join('');
const luminance = ([r, g, b]) => 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);

/** WCAG 2 contrast ratio of two colours given as "#rrggbb". */
export function contrastRatio(a, b) {
  const [hi, lo] = [luminance(rgbOf(a)), luminance(rgbOf(b))].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

/** The text colour for an accent: dark on light accents, white on dark ones (WCAG luminance). */
export function onAccentColor(hex) {
  return luminance(rgbOf(hex)) > 0.25 ? '#14161a' : '#ffffff';
}

// The lightest backdrops accent words sit on: the accent's own tint over a card or chip.
const TEXT_BACKDROPS = {
  dark: { surfaces: ['#262a31', '#2a2e35'], tint: 0.14, toward: [255, 255, 255] },
  light: { surfaces: ['#e9eaee', '#eceef2'], tint: 0.12, toward: [0, 0, 0] }
};

/**
 * The accent as a text colour of a theme: the colour itself when it reads 4.5:1 on every backdrop
 * of the theme, else the least mix towards white (dark theme) or black (light theme) that does.
 */
export function accentTextColor(hex, theme) {
  const { surfaces, tint, toward } = TEXT_BACKDROPS[theme];
  const accent = rgbOf(hex);
  const backdrops = surfaces.map((s) => hexOf(rgbOf(s).map((c, i) => c * (1 - tint) + accent[i] * tint)));
  for (let step = 0; step <= 20; step++) {
    const t = step / 20;
    const candidate = hexOf(accent.map((c, i) => c * (1 - t) + toward[i] * t));
    if (backdrops.every((b) => contrastRatio(candidate, b) >= 4.5)) return candidate;
  }
  return hexOf(toward);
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

/** The palette's custom properties, by name: the eight of the palette and its two text colours. */
export function paletteProperties(p) {
  return {
    '--pal-rgb': p.rgb,
    '--pal-dark': p.base,
    '--pal-dark-hover': p.hoverDark,
    '--pal-dark-on': onAccentColor(p.base),
    '--pal-light': p.hoverLight,
    '--pal-light-hover': p.textLight,
    '--pal-light-on': onAccentColor(p.hoverLight),
    '--pal-second': p.second,
    '--pal-dark-text': accentTextColor(p.base, 'dark'),
    '--pal-light-text': accentTextColor(p.textLight, 'light')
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
