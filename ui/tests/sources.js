// The interface's own source files as text, for the tests that read the code's shape: every
// module under src/ except the tests, with its path from src/.
import { readFileSync, readdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

export const SRC = fileURLToPath(new URL('../src/', import.meta.url));

export function sourceFiles(dir = SRC) {
  const out = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...sourceFiles(full));
    else if (/\.(js|svelte)$/.test(entry.name) && !entry.name.endsWith('.test.js'))
      out.push({ path: path.relative(SRC, full).split(path.sep).join('/'), text: readFileSync(full, 'utf8') });
  }
  return out;
}

/** The folder under lib/ a file belongs to; a file of lib/ itself or of routes/ is its own. */
export function domainOf(file) {
  const parts = file.split('/');
  return parts[0] === 'lib' && parts.length > 2 ? parts[1] : file;
}
