import { describe, expect, it } from 'vitest';
import { PALETTES, accentTextColor, contrastRatio, onAccentColor, paletteProperties } from './theme.js';

describe('text on accents', () => {
  const byId = Object.fromEntries(PALETTES.map((p) => [p.id, p]));
  const cases = [
    ['pink', '#14161a', '#14161a'],
    ['cyan', '#14161a', '#ffffff'],
    ['discord', '#ffffff', '#ffffff'],
    ['red', '#ffffff', '#ffffff'],
    ['purple', '#ffffff', '#ffffff']
  ];
  for (const [id, dark, light] of cases)
    it(id, () => {
      const p = paletteProperties(byId[id]);
      expect(p['--pal-dark-on']).toBe(dark);
      expect(p['--pal-light-on']).toBe(light);
    });
  it('uses hoverLight as the light accent and textLight as its hover', () => {
    const p = paletteProperties(byId.cyan);
    expect(p['--pal-light']).toBe('#0097a7');
    expect(p['--pal-light-hover']).toBe('#007482');
    expect(onAccentColor('#ffffff')).toBe('#14161a');
    expect(onAccentColor('#000000')).toBe('#ffffff');
  });
  it('lists the nine palettes in swatch order', () => {
    expect(PALETTES.map((p) => p.id)).toEqual(['pink', 'discord', 'cyan', 'red', 'gold', 'purple', 'gray', 'medelsin', 'dragon']);
  });
});

describe('accent words', () => {
  // The lightest cards and chips of each theme, with the accent's own tint laid over them.
  const tinted = (surface, accent, a) => {
    const rgb = (h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16));
    const [s, c] = [rgb(surface), rgb(accent)];
    return '#' + s.map((v, i) => Math.round(v * (1 - a) + c[i] * a).toString(16).padStart(2, '0')).join('');
  };
  for (const p of PALETTES)
    it(p.id + ' reads 4.5:1 on the cards of both themes', () => {
      const dark = accentTextColor(p.base, 'dark');
      const light = accentTextColor(p.textLight, 'light');
      for (const s of ['#202329', '#262a31', '#2a2e35']) expect(contrastRatio(dark, tinted(s, p.base, 0.14)), s).toBeGreaterThanOrEqual(4.5);
      for (const s of ['#ffffff', '#e9eaee', '#eceef2']) expect(contrastRatio(light, tinted(s, p.textLight, 0.12)), s).toBeGreaterThanOrEqual(4.5);
    });
  it('keeps an accent that already reads as it is', () => {
    expect(accentTextColor('#00bcd4', 'dark')).toBe('#00bcd4');
    expect(paletteProperties(PALETTES.find((p) => p.id === 'cyan'))['--pal-dark-text']).toBe('#00bcd4');
  });
});
