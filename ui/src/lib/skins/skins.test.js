import { describe, expect, it } from 'vitest';
import { CurrentSkinStore } from './current-skin.svelte.js';
import { STEVE, defaultSkins, skinKeyEqual, skinNameFromFile, variantFromAlpha } from './skins.js';

describe('skin keys and names', () => {
  it('compares skin keys', () => {
    const cases = [
      ['default:alex:slim', 'default:alex:classic', true],
      ['default:alex:slim', 'default:steve:slim', false],
      ['', '', false],
      [null, null, false],
      ['saved:ab12', 'saved:ab12', true],
      ['saved:ab12', 'saved:ab13', false],
      ['remote', 'default:steve:classic', false]
    ];
    for (const [a, b, want] of cases) expect(skinKeyEqual(a, b), `${a} ~ ${b}`).toBe(want);
  });

  it('lists the built-in skins with their paths and keys', () => {
    expect(defaultSkins.map((s) => s.url).slice(0, 2)).toEqual(['/skins/wide/steve.png', '/skins/slim/alex.png']);
    expect(defaultSkins[1].key).toBe('default:alex:slim');
  });

  it('names a skin after its file', () => {
    const cases = [
      ['My skin.PNG', 'My skin'],
      ['.png', 'Skin'],
      ['knight.png.png', 'knight.png'],
      ['a'.repeat(40) + '.png', 'a'.repeat(32)],
      ['plain', 'plain']
    ];
    for (const [file, want] of cases) expect(skinNameFromFile(file), file).toBe(want);
  });

  it('tells slim arms from the empty arm column', () => {
    expect(variantFromAlpha(() => 0)).toBe('slim');
    expect(variantFromAlpha((x, y) => (x === 55 && y === 31 ? 255 : 0))).toBe('classic');
    expect(variantFromAlpha((x, y) => (x === 56 || y === 19 ? 255 : 0))).toBe('slim');
  });
});

function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((a, b) => ((resolve = a), (reject = b)));
  return { promise, resolve, reject };
}

describe('CurrentSkin', () => {
  const ms = { kind: 'microsoft', uuid: 'u1', name: 'Tester' };
  const nick = { kind: 'offline', name: 'Steve' };

  it('drops a profile that arrives after the account changed', async () => {
    const late = deferred();
    const store = new CurrentSkinStore({ profile: () => late.promise, ely: () => Promise.reject('no') });
    const first = store.sync(ms);
    await store.sync(nick);
    expect(store.loadedFor).toBe('off:Steve');
    late.resolve({ skinDataUrl: 'data:image/png;base64,AA', skinVariant: 'slim', capes: [] });
    await first;
    expect([store.url, store.variant, store.loadedFor, store.pending]).toEqual([STEVE, 'classic', 'off:Steve', '']);
  });

  it('takes the skin, model and active cape of each kind of account, Steve on failure', async () => {
    const profile = { skinDataUrl: 'data:s', skinVariant: 'slim', capes: [{ id: 'c', dataUrl: 'data:c', active: true }] };
    const cases = [
      { account: ms, api: { profile: async () => profile }, want: ['data:s', 'slim', 'data:c'] },
      { account: ms, api: { profile: async () => Promise.reject('Mojang: boom') }, want: [STEVE, 'classic', null] },
      { account: { kind: 'ely', name: 'E' }, api: { ely: async () => ({ skinDataUrl: null, skinVariant: 'slim', capes: [] }) }, want: [STEVE, 'classic', null] },
      { account: { kind: 'ely', name: 'E' }, api: { ely: async () => profile }, want: ['data:s', 'slim', 'data:c'] },
      { account: null, api: {}, want: [STEVE, 'classic', null] }
    ];
    for (const c of cases) {
      const store = new CurrentSkinStore(c.api);
      store.url = 'x';
      await store.sync(c.account);
      expect([store.url, store.variant, store.cape], JSON.stringify(c.account)).toEqual(c.want);
    }
  });

  it('loads an account once unless forced', async () => {
    let calls = 0;
    const store = new CurrentSkinStore({ profile: async () => (calls++, { skinDataUrl: null, capes: [] }) });
    await store.sync(ms);
    await store.sync(ms);
    await store.sync(ms, true);
    expect(calls).toBe(2);
  });
});
