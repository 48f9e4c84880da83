import { readFileSync } from 'node:fs';
import { afterEach, describe, expect, it } from 'vitest';
import { PALETTES, paletteProperties, resolveTheme, storedTheme } from './lib/theme.js';
import { memoryStorage } from './lib/test-window.js';

// The entry page's first script: it sets the look of the frame that stands before the interface.
const html = readFileSync(new URL('./app.html', import.meta.url), 'utf8');
const bootScript = /<script>([\s\S]*?)<\/script>/.exec(html)[1];

function runBoot({ theme, palette, systemDark }) {
  const style = new Map();
  const storage = memoryStorage();
  if (theme) storage.setItem('ui-theme', theme);
  if (palette) storage.setItem('ui-palette', palette);
  const root = { dataset: {}, style: { setProperty: (k, v) => style.set(k, v) } };
  const env = { document: { documentElement: root }, localStorage: storage, matchMedia: () => ({ matches: systemDark }) };
  new Function(...Object.keys(env), bootScript)(...Object.values(env));
  return { theme: root.dataset.theme, style, storage };
}

describe('the entry page before the interface runs', () => {
  afterEach(() => {
    delete globalThis.localStorage;
    delete globalThis.matchMedia;
  });

  it('takes the same theme the interface will', () => {
    for (const theme of [undefined, 'light', 'dark', 'sepia'])
      for (const systemDark of [false, true]) {
        const got = runBoot({ theme, systemDark });
        globalThis.localStorage = got.storage;
        globalThis.matchMedia = () => ({ matches: systemDark });
        expect(got.theme, `${theme} / system dark ${systemDark}`).toBe(resolveTheme(storedTheme()));
      }
  });

  it('gives the frame each palette\'s own accents, and nothing for an unknown one', () => {
    for (const p of PALETTES) {
      const { style } = runBoot({ palette: p.id, systemDark: true });
      const want = paletteProperties(p);
      expect([style.get('--pal-dark'), style.get('--pal-light')], p.id).toEqual([want['--pal-dark'], want['--pal-light']]);
    }
    expect(runBoot({ palette: 'nope', systemDark: true }).style.size).toBe(0);
  });

  it('survives storage that cannot be read', () => {
    const root = { dataset: {}, style: { setProperty() {} } };
    const broken = { getItem() { throw new Error('no'); } };
    expect(() => new Function('document', 'localStorage', 'matchMedia', bootScript)({ documentElement: root }, broken, () => ({ matches: true }))).not.toThrow();
  });
});
