import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

// Translations carry outside text (titles, names, error texts) in their params: they reach the
// page only as text nodes, never as markup.
const root = fileURLToPath(new URL('..', import.meta.url));

function sources(dir) {
  return readdirSync(dir).flatMap((name) => {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) return sources(p);
    return /\.(svelte|js)$/.test(name) && !/\.test\.js$/.test(name) ? [p] : [];
  });
}

describe('interface texts', () => {
  it('are never put into the page as markup', () => {
    const offenders = sources(root).filter((p) => /\{@html|\.innerHTML\s*=|insertAdjacentHTML|outerHTML\s*=/.test(readFileSync(p, 'utf8')));
    expect(offenders).toEqual([]);
  });
});
