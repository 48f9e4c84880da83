// Every command the interface sends is one the back end has, and each is sent from one module:
// a domain's command module (a screen or a store never names a command of its own), or one of the
// shared modules of lib/ (the bridge, the gateway, the links).
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { stripComments } from '../tests/backend-texts.js';
import { domainOf, sourceFiles } from '../tests/sources.js';
import { LIBRARY_CHANGES } from './lib/instances/store.svelte.js';

const backEnd = (file) => stripComments(readFileSync(new URL('../../src/' + file, import.meta.url), 'utf8'));

// The rows of the command table, and what the shell answers itself: its window operations and
// its other plugin commands (the tray's host, the app's version).
const TABLE = new Set([...backEnd('launcher/commands/command_table.cpp').matchAll(/\{"([^"]+)", Mode::/g)].map((m) => m[1]));
const bridge = backEnd('shell/bridge.cpp');
const WINDOW_OPS = new Set([
  ...[...bridge.matchAll(/op == "([a-z_]+)"/g)].map((m) => 'plugin:window|' + m[1]),
  ...[...bridge.matchAll(/name == "(plugin:[a-z_]+\|[a-z_]+)"/g)].map((m) => m[1]),
]);

// A command is sent as the first argument of invoke, of an injected exec or of a runner's run.
const SEND = /\b(?:invoke|exec|run)\(\s*(['"`])([^'"`$]+)\1/g;

function sends() {
  const out = [];
  for (const { path, text } of sourceFiles())
    for (const m of text.matchAll(SEND)) out.push({ path, name: m[2], line: text.slice(0, m.index).split('\n').length });
  return out;
}

describe('the commands the interface sends', () => {
  const sent = sends();

  it('reads the table and the sources', () => {
    expect(TABLE.size).toBeGreaterThan(100);
    expect(WINDOW_OPS.has('plugin:window|close')).toBe(true);
    expect(sent.length).toBeGreaterThan(100);
  });

  it('are rows of the back end’s command table', () => {
    const unknown = sent.filter((s) => !TABLE.has(s.name) && !WINDOW_OPS.has(s.name)).map((s) => `${s.path}:${s.line} ${s.name}`);
    expect(unknown).toEqual([]);
  });

  it('are each sent from one module, and each domain has one module that sends', () => {
    const modulesOf = new Map();
    const sendersOf = new Map();
    for (const s of sent) {
      modulesOf.set(s.name, (modulesOf.get(s.name) ?? new Set()).add(s.path));
      sendersOf.set(domainOf(s.path), (sendersOf.get(domainOf(s.path)) ?? new Set()).add(s.path));
    }
    const twice = [...modulesOf].filter(([, m]) => m.size > 1).map(([name, m]) => name + ': ' + [...m].sort().join(', '));
    expect(twice).toEqual([]);
    const split = [...sendersOf].filter(([, m]) => m.size > 1).map(([d, m]) => d + ': ' + [...m].sort().join(', '));
    expect(split).toEqual([]);
  });

  it('never come from a component or a page', () => {
    expect(sent.filter((s) => s.path.endsWith('.svelte')).map((s) => `${s.path}:${s.line} ${s.name}`)).toEqual([]);
    const routes = sourceFiles().filter((f) => f.path.startsWith('routes/') && /\binvoke\b/.test(f.text));
    expect(routes.map((f) => f.path)).toEqual([]);
  });

  it('name a command nowhere else, so none is sent past this test', () => {
    const seen = new Set(sent.map((s) => s.path + '\u0000' + s.name));
    const loose = [];
    for (const { path, text } of sourceFiles())
      for (const m of text.matchAll(/(['"`])([a-z][a-z0-9_:|]+)\1/g)) {
        const name = m[2];
        if (!TABLE.has(name) || seen.has(path + '\u0000' + name)) continue;
        if (path === 'lib/instances/store.svelte.js' && LIBRARY_CHANGES.has(name)) continue;
        loose.push(`${path} ${name}`);
      }
    expect(loose).toEqual([]);
  });

  it('that change the library are commands of the table', () => {
    expect([...LIBRARY_CHANGES].filter((name) => !TABLE.has(name))).toEqual([]);
  });
});
