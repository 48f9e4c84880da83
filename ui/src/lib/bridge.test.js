import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// A stand-in for the shell's reply-capable message handler.
function fakeShell(answer) {
  const calls = [];
  globalThis.window = {
    webkit: {
      messageHandlers: {
        invoke: {
          postMessage(msg) {
            calls.push(msg);
            return answer(msg);
          }
        }
      }
    }
  };
  return calls;
}

// A fresh copy of the module for each test: the registry reset runs it again from Vite's one
// transform of it, where a new module name for each test would need a transform of its own,
// which in a full run waits behind every other test file's modules.
async function load() {
  vi.resetModules();
  return await import('./bridge.js');
}

describe('bridge', () => {
  beforeEach(() => {
    delete globalThis.window;
  });
  afterEach(() => {
    delete globalThis.window;
  });

  it('fails at once outside the shell', async () => {
    globalThis.window = {};
    const b = await load();
    expect(b.hasShell()).toBe(false);
    await expect(b.invoke('home_load')).rejects.toBeInstanceOf(Error);
  });

  it('sends the name and arguments and resolves with the value', async () => {
    const calls = fakeShell(async () => JSON.stringify({ ok: true, value: { memoryMb: 16384 } }));
    const b = await load();
    expect(b.hasShell()).toBe(true);
    await expect(b.invoke('system_memory_mb', { a: 1 })).resolves.toEqual({ memoryMb: 16384 });
    expect(calls).toHaveLength(1);
    expect(calls[0].cmd).toBe('system_memory_mb');
    expect(calls[0].args).toEqual({ a: 1 });
    expect(typeof calls[0].id).toBe('number');
  });

  it('rejects with the launcher error text as a plain string', async () => {
    fakeShell(async (m) => JSON.stringify({ ok: false, error: `Command ${m.cmd} not found` }));
    const b = await load();
    const e = await b.invoke('nope_nope_nope').catch((x) => x);
    expect(e).toBe('Command nope_nope_nope not found');
    expect(b.errorText(e)).toBe('Command nope_nope_nope not found');
  });

  it('answers a null value and overlapping calls each once', async () => {
    const resolvers = [];
    fakeShell(() => new Promise((r) => resolvers.push(r)));
    const b = await load();
    const first = b.invoke('tray_sync', { spec: {} });
    const second = b.invoke('home_load');
    resolvers[1](JSON.stringify({ ok: true, value: 'second' }));
    resolvers[0](JSON.stringify({ ok: true, value: null }));
    await expect(first).resolves.toBeNull();
    await expect(second).resolves.toBe('second');
  });

  it('takes late answers through __vornReply when the shell has no replies', async () => {
    const calls = fakeShell(() => undefined);
    const b = await load();
    const p = b.invoke('home_load');
    globalThis.window.__vornReply(calls[0].id, false, 'Отменено');
    await expect(p).rejects.toBe('Отменено');
  });

  it('delivers events to listeners until they stop', async () => {
    fakeShell(async () => 'null');
    const b = await load();
    const got = [];
    const stop = b.listen('tray-play', (p) => got.push(p));
    globalThis.window.__vornEvent('tray-play', 'c0123456789abcdef');
    globalThis.window.__vornEvent('other', 1);
    stop();
    globalThis.window.__vornEvent('tray-play', 'late');
    expect(got).toEqual(['c0123456789abcdef']);
  });

  it('names only the window operations the title bar is granted', async () => {
    const calls = fakeShell(async () => JSON.stringify({ ok: true, value: null }));
    const b = await load();
    await b.appWindow.minimize();
    await b.appWindow.maximize();
    await b.appWindow.startDragging();
    expect(calls.map((c) => c.cmd)).toEqual([
      'plugin:window|minimize',
      'plugin:window|maximize',
      'plugin:window|start_dragging'
    ]);
    expect(Object.keys(b.appWindow).sort()).toEqual(
      ['close', 'isMaximized', 'maximize', 'minimize', 'startDragging', 'unmaximize']
    );
  });

  it('logs through launcher_log_ui without waiting and swallows its failure', async () => {
    const calls = fakeShell(async () => JSON.stringify({ ok: false, error: 'boom' }));
    const b = await load();
    expect(b.logUi('probe')).toBeUndefined();
    expect(calls[0]).toMatchObject({ cmd: 'launcher_log_ui', args: { message: 'probe' } });
  });

  it('tells when no call waits for its answer any more, whichever way the last one ends', async () => {
    const held = [];
    fakeShell((m) => new Promise((resolve, reject) => held.push({ m, resolve, reject })));
    const b = await load();
    let answered = false;
    await b.whenAnswered();
    const calls = [b.invoke('a').catch(() => {}), b.invoke('b').catch(() => {}), b.invoke('c').catch(() => {})];
    b.whenAnswered().then(() => (answered = true));
    const flush = () => new Promise((r) => setTimeout(r, 0));
    held[0].resolve(JSON.stringify({ ok: true, value: 1 }));
    await flush();
    held[1].resolve(JSON.stringify({ ok: false, error: 'no' }));
    await flush();
    expect(answered).toBe(false);
    // The last one answers through the shell's late reply path.
    globalThis.window.__vornReply(held[2].m.id, true, null);
    await Promise.all(calls);
    await flush();
    expect(answered).toBe(true);
  });
});
