// The npm packages whose code or files end up in the built interface, with their licences: the
// build writes them into licenses.txt beside the pages (so the program that embeds the build
// carries each package's notice), and scripts/copyright.js turns that list into the Debian
// package's copyright file. Versions and licences come from package-lock.json, copyright lines
// and licence texts from each package's own licence file.
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

export const NOTICES_FILE = 'licenses.txt';
const HEADER_MARK = '==> ';

/** The package a module id or file path inside node_modules belongs to; null elsewhere. */
export function packageOf(id) {
  // Vite's own helpers (module preload) come in as virtual modules.
  if (id.startsWith('\0vite/')) return 'vite';
  const m = /^.*node_modules\/((?:@[^/]+\/)?[^/]+)/.exec(id.replaceAll('\\', '/'));
  return m ? m[1] : null;
}

/** Every package with a module or an asset in the bundle, sorted. */
export function bundledPackages(bundle) {
  const names = new Set();
  for (const file of Object.values(bundle)) {
    const sources = file.type === 'chunk' ? file.moduleIds : (file.originalFileNames ?? []);
    for (const id of sources) {
      const name = packageOf(id);
      if (name) names.add(name);
    }
  }
  return [...names].sort();
}

function licenceFile(dir) {
  const names = readdirSync(dir).filter((f) => /^(licen[cs]e|copying)/i.test(f));
  // LICENSE before LICENSE-MPL and the like: the main file first, the others after it.
  names.sort((a, b) => a.length - b.length || a.localeCompare(b));
  if (!names.length) throw new Error(`${dir}: no licence file`);
  return names.map((f) => readFileSync(join(dir, f), 'utf8'));
}

// A licence file that goes on to list the licences of the package's own build tools (Vite's)
// is kept up to that list: those tools are not in the interface.
function ownPart(text) {
  const cut = text.indexOf('\n# Licenses of bundled dependencies');
  return (cut < 0 ? text : text.slice(0, cut)).trim();
}

/** "Copyright (c) 2016-2026 X" lines → ["2016-2026 X"]; the licence's own wording skipped. */
export function copyrightLines(text) {
  const out = [];
  for (const line of text.split('\n')) {
    if (!/^\s*Copyright\s/.test(line)) continue;
    // Inter's file puts two notices on one line, the second after a font file's name.
    for (const part of line.trim().split(/\s+\S+:\s+(?=Copyright\s)/)) {
      // A notice has a year or a (c) sign; "Copyright License" and templates have neither.
      const m = /^Copyright\s+(?:(?:\(c\)|©)\s*(.+)|(\d.*))$/i.exec(part);
      const holder = (m?.[1] ?? m?.[2])?.replace(/\s+/g, ' ').trim();
      if (holder && !/[[<]/.test(holder.slice(0, 1)) && !out.includes(holder)) out.push(holder);
    }
  }
  return out;
}

function authorName(author) {
  const text = typeof author === 'string' ? author : (author?.name ?? '');
  return text.replace(/\s*[<(].*$/, '').trim();
}

/** Each named package as the lock file pins it: name, version, licence, copyright, texts. */
export function describePackages(names, uiDir) {
  const lock = JSON.parse(readFileSync(join(uiDir, 'package-lock.json'), 'utf8'));
  return names.map((name) => {
    const locked = lock.packages?.[`node_modules/${name}`];
    if (!locked?.version || !locked.license)
      throw new Error(`${name}: no version or licence in package-lock.json`);
    const dir = join(uiDir, 'node_modules', name);
    const installed = JSON.parse(readFileSync(join(dir, 'package.json'), 'utf8'));
    if (installed.version !== locked.version)
      throw new Error(`${name}: ${installed.version} installed, ${locked.version} locked`);
    const texts = licenceFile(dir).map(ownPart);
    let copyright = texts.flatMap(copyrightLines);
    if (!copyright.length && authorName(installed.author)) copyright = [authorName(installed.author)];
    if (!copyright.length) throw new Error(`${name}: no copyright line and no author`);
    return { name, version: locked.version, license: locked.license, copyright, texts };
  });
}

/** The notices file: each package's name, version, licence and holders, then its licence file(s). */
export function noticesText(parts) {
  const head =
    'The interface of DE Radarede includes the following packages. Each one is followed by its\n' +
    'licence as the package ships it.\n';
  const blocks = parts.map((p) =>
    [
      `${HEADER_MARK}${p.name} ${p.version}, ${p.license}`,
      ...p.copyright.map((c) => `Copyright: ${c}`),
      '',
      p.texts.join('\n\n'),
      ''
    ].join('\n')
  );
  return [head, ...blocks].join('\n');
}

/** The package names a notices file lists. */
export function noticedPackages(text) {
  return text
    .split('\n')
    .filter((l) => l.startsWith(HEADER_MARK))
    .map((l) => l.slice(HEADER_MARK.length).split(' ')[0]);
}

/** The Vite plugin: the client build gets licenses.txt. */
export function licenses({ uiDir = process.cwd() } = {}) {
  let serverBuild = false;
  return {
    name: 'de-radarede-licenses',
    apply: 'build',
    configResolved(config) {
      serverBuild = Boolean(config.build.ssr);
    },
    generateBundle(_options, bundle) {
      if (serverBuild) return;
      const parts = describePackages(bundledPackages(bundle), uiDir);
      this.emitFile({ type: 'asset', fileName: NOTICES_FILE, source: noticesText(parts) });
    }
  };
}
