// The licence notices of the built interface and the Debian copyright file made from them.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { copyrightText, debianLicence, packageParagraph } from '../scripts/copyright.js';
import {
  bundledPackages,
  copyrightLines,
  describePackages,
  noticedPackages,
  noticesText,
  packageOf
} from '../scripts/licenses.js';

const UI_DIR = new URL('..', import.meta.url).pathname;
// The packages the interface is built from, as the brief for the copyright file names them.
const KNOWN = ['svelte', 'three', 'skinview3d', 'dompurify', '@lucide/svelte', '@fontsource-variable/inter'];

describe('which packages a build includes', () => {
  it.each([
    ['/w/ui/node_modules/three/build/three.module.js', 'three'],
    ['/w/ui/node_modules/@lucide/svelte/dist/icons/x.svelte', '@lucide/svelte'],
    ['node_modules/@fontsource-variable/inter/files/inter-latin-wght-normal.woff2', '@fontsource-variable/inter'],
    // A package inside another's node_modules is itself.
    ['/w/ui/node_modules/skinview3d/node_modules/skinview-utils/index.js', 'skinview-utils'],
    ['\0vite/preload-helper.js', 'vite'],
    ['/w/ui/src/lib/bridge.js', null],
    ['/w/ui/.svelte-kit/generated/client-optimized/app.js', null]
  ])('%s → %s', (id, name) => {
    expect(packageOf(id)).toBe(name);
  });

  it('takes chunks by their modules and assets by the files they came from', () => {
    const bundle = {
      'a.js': { type: 'chunk', moduleIds: ['/u/node_modules/svelte/src/index.js', '/u/src/app.js'] },
      'b.js': { type: 'chunk', moduleIds: ['\0vite/preload-helper.js', '/u/node_modules/svelte/x.js'] },
      'f.woff2': { type: 'asset', originalFileNames: ['node_modules/@fontsource-variable/inter/files/f.woff2'] },
      'logo.png': { type: 'asset', originalFileNames: [] },
      'c.css': { type: 'asset' }
    };
    expect(bundledPackages(bundle)).toEqual(['@fontsource-variable/inter', 'svelte', 'vite']);
  });
});

describe('copyright lines of a licence file', () => {
  it.each([
    ['Copyright (c) 2016-2026 [Svelte Contributors](https://x)', ['2016-2026 [Svelte Contributors](https://x)']],
    ['Copyright © 2010-2023 three.js authors', ['2010-2023 three.js authors']],
    ['Copyright 2022 Benjamin McCann\n\nPermission is hereby granted', ['2022 Benjamin McCann']],
    // Two notices on one line, each after a font file's name.
    [
      'Copyright 2016 The Inter Authors (https://i) Inter-Italic[opsz,wght].ttf: Copyright 2016 The Inter Authors (https://i)',
      ['2016 The Inter Authors (https://i)']
    ],
    // The licence's own wording and templates are no holder.
    ['   Copyright [yyyy] [name of copyright owner]\nThe above copyright notice shall be', []],
    ['2. Grant of Copyright License. Subject to the terms', []],
    ['Copyright License. Subject to the terms', []],
    ['Copyright (c) <dates>, <Copyright Holder>', []]
  ])('%j', (text, holders) => {
    expect(copyrightLines(text)).toEqual(holders);
  });
});

describe('Debian licence names', () => {
  it.each([
    ['MIT', 'Expat', ['MIT']],
    ['ISC', 'ISC', ['ISC']],
    ['OFL-1.1', 'OFL-1.1', ['OFL-1.1']],
    ['(MPL-2.0 OR Apache-2.0)', 'MPL-2.0 or Apache-2.0', ['MPL-2.0', 'Apache-2.0']],
    ['ISC and MIT', 'ISC and Expat', ['ISC', 'MIT']]
  ])('%s → %s', (spdx, name, parts) => {
    expect(debianLicence(spdx)).toEqual({ name, parts });
  });
});

describe('the installed packages', () => {
  const parts = describePackages(KNOWN, UI_DIR);
  const lock = JSON.parse(readFileSync(new URL('../package-lock.json', import.meta.url), 'utf8'));

  it('take version and licence from the lock file and a holder from their licence file', () => {
    for (const p of parts) {
      const locked = lock.packages[`node_modules/${p.name}`];
      expect(p.version, p.name).toBe(locked.version);
      expect(p.license, p.name).toBe(locked.license);
      expect(p.copyright.length, p.name).toBeGreaterThan(0);
      expect(p.texts.join('').length, p.name).toBeGreaterThan(300);
    }
    expect(Object.fromEntries(parts.map((p) => [p.name, p.license]))).toEqual({
      svelte: 'MIT',
      three: 'MIT',
      skinview3d: 'MIT',
      dompurify: '(MPL-2.0 OR Apache-2.0)',
      '@lucide/svelte': 'ISC',
      '@fontsource-variable/inter': 'OFL-1.1'
    });
  });

  it('round-trip through the notices file into the copyright file', () => {
    const notices = noticesText(parts);
    expect(noticedPackages(notices)).toEqual(KNOWN);
    for (const p of parts) for (const holder of p.copyright) expect(notices).toContain(holder);

    const text = copyrightText('Format: x\n\n@BUNDLED@\n', notices);
    const paragraphs = text.trim().split('\n\n');
    expect(paragraphs).toHaveLength(1 + KNOWN.length);
    const licenceOf = (name) =>
      paragraphs.find((p) => p.startsWith(`Files: ui/node_modules/${name}/*\n`))?.match(/^License: (.*)$/m)?.[1];
    expect(KNOWN.map(licenceOf)).toEqual(['Expat', 'Expat', 'Expat', 'MPL-2.0 or Apache-2.0', 'ISC and Expat', 'OFL-1.1']);
    // Every continuation line is indented and no line is empty inside a paragraph.
    for (const p of paragraphs) for (const line of p.split('\n').slice(1)) expect(line).toMatch(/^(\S[^:]*: |\s\S)/);
  });

  it('point at Debian’s common licences instead of copying Apache and MPL texts', () => {
    const dompurify = packageParagraph(parts.find((p) => p.name === 'dompurify'));
    expect(dompurify).toContain('/usr/share/common-licenses/MPL-2.0');
    expect(dompurify).toContain('/usr/share/common-licenses/Apache-2.0');
    expect(dompurify).not.toContain('TERMS AND CONDITIONS');
    const inter = packageParagraph(parts.find((p) => p.name === '@fontsource-variable/inter'));
    expect(inter).toContain('SIL OPEN FONT LICENSE Version 1.1');
  });
});
