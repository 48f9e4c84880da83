// The interface's folders under lib/ are its domains; the imports between them must not loop,
// or a change in one of them could need any of the others. Files of lib/ itself are each a node
// of their own, and the pages (routes/) may import anything.
import { describe, expect, it } from 'vitest';
import path from 'node:path';
import { domainOf, sourceFiles } from '../tests/sources.js';

const IMPORT = /\b(?:import|export)\b[^'"`;]*?\bfrom\s*['"]([^'"]+)['"]|\bimport\s*\(\s*['"]([^'"]+)['"]\s*\)|\bimport\s+['"]([^'"]+)['"]/g;

function target(file, spec) {
  if (spec.startsWith('$lib/')) return path.posix.normalize('lib/' + spec.slice(5));
  if (spec.startsWith('.')) return path.posix.normalize(path.posix.join(path.posix.dirname(file), spec));
  return null;
}

/** domain -> domain -> the imports that make the arrow. */
export function domainGraph(files) {
  const graph = new Map();
  for (const { path: file, text } of files) {
    for (const m of text.matchAll(IMPORT)) {
      const to = target(file, m[1] ?? m[2] ?? m[3]);
      if (!to || !to.startsWith('lib/')) continue;
      const a = domainOf(file);
      const b = domainOf(to);
      if (a === b) continue;
      if (!graph.has(a)) graph.set(a, new Map());
      const arrows = graph.get(a);
      arrows.set(b, [...(arrows.get(b) ?? []), file + ' → ' + to]);
    }
  }
  return graph;
}

/** One loop of the graph as its list of arrows, or null. */
export function findCycle(graph) {
  const state = new Map();
  const stack = [];
  function visit(node) {
    state.set(node, 'open');
    stack.push(node);
    for (const next of graph.get(node)?.keys() ?? []) {
      if (state.get(next) === 'open') return [...stack.slice(stack.indexOf(next)), next];
      if (!state.has(next)) {
        const found = visit(next);
        if (found) return found;
      }
    }
    stack.pop();
    state.set(node, 'done');
    return null;
  }
  for (const node of graph.keys()) {
    if (state.has(node)) continue;
    const found = visit(node);
    if (found) return found.slice(1).map((b, i) => found[i] + ' → ' + b + ' (' + graph.get(found[i]).get(b)[0] + ')');
  }
  return null;
}

describe('the domains of the interface', () => {
  const graph = domainGraph(sourceFiles());

  it('are read from the imports', () => {
    expect(graph.get('routes/+page.svelte')?.has('home')).toBe(true);
    expect(graph.get('home')?.has('instances')).toBe(true);
  });

  it('import each other without a loop', () => {
    expect(findCycle(graph)).toBe(null);
  });

  it('a loop is found and named', () => {
    const files = [
      { path: 'lib/a/x.js', text: "import { y } from '../b/y.js';" },
      { path: 'lib/b/y.js', text: "export { z } from '$lib/c/z.js';" },
      { path: 'lib/c/z.js', text: "const x = () => import('../a/x.js');" },
      { path: 'lib/c/w.svelte', text: "<script>\n  import '../d/style.css';\n</script>" }
    ];
    expect(findCycle(domainGraph(files))).toEqual([
      'a → b (lib/a/x.js → lib/b/y.js)',
      'b → c (lib/b/y.js → lib/c/z.js)',
      'c → a (lib/c/z.js → lib/a/x.js)'
    ]);
    expect(findCycle(domainGraph(files.slice(0, 2)))).toBe(null);
  });
});
