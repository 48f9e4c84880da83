import { describe, expect, it } from 'vitest';
import { PALETTES, onAccentColor, paletteProperties } from './theme.js';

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
