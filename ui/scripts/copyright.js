// The Debian package's copyright file (machine-readable format): the project's own paragraphs
// from a template, then one paragraph for each package the built interface lists in its
// licenses.txt, with the version and licence the lock file pins and the package's own licence
// text (or, for a licence Debian keeps in /usr/share/common-licenses, a pointer to it).
//   node scripts/copyright.js TEMPLATE NOTICES OUT
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describePackages, noticedPackages } from './licenses.js';

const UI_DIR = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const BUNDLED_MARK = '@BUNDLED@';

// SPDX names as the copyright format spells them.
const DEBIAN_NAMES = { MIT: 'Expat' };
// Where the lock file's one licence name is not the whole truth.
const CORRECTIONS = {
  // Its icons derived from Feather are under the MIT licence, the rest under ISC.
  '@lucide/svelte': 'ISC and MIT'
};
const COMMON_LICENSES = new Set(['Apache-2.0', 'MPL-2.0', 'CC0-1.0', 'GPL-2', 'GPL-3', 'LGPL-2.1', 'LGPL-3']);

/** "(MPL-2.0 OR Apache-2.0)" → {name: "MPL-2.0 or Apache-2.0", parts: ["MPL-2.0", "Apache-2.0"]} */
export function debianLicence(spdx) {
  const parts = spdx.replace(/[()]/g, '').split(/\s+(?:OR|AND|or|and)\s+/);
  const joiners = [...spdx.matchAll(/\s+(OR|AND|or|and)\s+/g)].map((m) => m[1].toLowerCase());
  const names = parts.map((p) => DEBIAN_NAMES[p] ?? p);
  const name = names.map((n, i) => (i ? `${joiners[i - 1]} ${n}` : n)).join(' ');
  return { name, parts };
}

function field(name, lines) {
  const [first, ...rest] = lines;
  return [`${name}: ${first}`, ...rest.map((l) => ` ${l}`)].join('\n');
}

/** A licence text as a field's continuation lines (empty lines become " ."). */
function body(text) {
  return text
    .replace(/\r/g, '')
    .trim()
    .split('\n')
    .map((l) => (l.trim() ? ` ${l.trimEnd()}` : ' .'))
    .join('\n');
}

export function packageParagraph(p) {
  const licence = debianLicence(CORRECTIONS[p.name] ?? p.license);
  const shared = licence.parts.every((part) => COMMON_LICENSES.has(part));
  const text = shared
    ? licence.parts
        .map((part) => `On Debian systems the text of ${part} is in /usr/share/common-licenses/${part}.`)
        .join('\n')
    : p.texts.join('\n\n');
  return [
    `Files: ui/node_modules/${p.name}/*`,
    field('Copyright', p.copyright),
    `License: ${licence.name}\n${body(text)}`,
    `Comment: ${p.name} ${p.version}, built into the interface.`
  ].join('\n');
}

export function copyrightText(template, notices) {
  if (!template.includes(BUNDLED_MARK)) throw new Error(`the template has no ${BUNDLED_MARK}`);
  const names = noticedPackages(notices);
  if (!names.length) throw new Error('the notices list no package');
  const paragraphs = describePackages(names, UI_DIR).map(packageParagraph);
  return template.replace(BUNDLED_MARK, paragraphs.join('\n\n'));
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [template, notices, out] = process.argv.slice(2);
  if (!out) {
    console.error('usage: node scripts/copyright.js TEMPLATE NOTICES OUT');
    process.exit(2);
  }
  writeFileSync(out, copyrightText(readFileSync(template, 'utf8'), readFileSync(notices, 'utf8')));
}
