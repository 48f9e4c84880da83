// A stand-in for the desktop shell's bridge, on the same global the real shell provides
// (window.webkit.messageHandlers.invoke answering {ok, value|error}, window.__vornEvent for
// events). Used by the unit tests and injected into the browser tests.
//   __stub.on(cmd, value | fn(args) | {error: text})   answer of a command
//   __stub.defer(cmd)                                    next call waits: {resolve, reject}
//   __stub.calls                                         [{cmd, args}] in order
//   __stub.waiting(cmd?) / answered(cmd?)                how many calls (of cmd) wait / have their answer
//   __stub.busy()                                        calls waiting that no defer holds back
//   __stub.emit(event, payload)
// An unregistered command fails with an "invalid args" text, so unexpected calls show.
function installStubBridge(win) {
  const handlers = new Map();
  const deferred = new Map();
  const calls = [];
  // Each call's state, by its place in calls: 'waiting', 'held' (by a defer) or 'answered'.
  const states = [];
  const count = (cmd, state) => calls.filter((c, i) => (!cmd || c.cmd === cmd) && state(states[i])).length;
  const answer = (ok, v) => JSON.stringify(ok ? { ok: true, value: v ?? null } : { ok: false, error: v });
  const stub = {
    calls,
    on(cmd, v) {
      handlers.set(cmd, v);
      return stub;
    },
    defer(cmd) {
      let handle;
      const promise = new Promise((resolve, reject) => (handle = { resolve, reject }));
      deferred.set(cmd, promise);
      return handle;
    },
    emit(event, payload) {
      win.__vornEvent?.(event, payload);
    },
    names() {
      return calls.map((c) => c.cmd);
    },
    waiting: (cmd) => count(cmd, (s) => s !== 'answered'),
    answered: (cmd) => count(cmd, (s) => s === 'answered'),
    busy: () => count(null, (s) => s === 'waiting')
  };
  async function reply(cmd, args, at) {
    if (deferred.has(cmd)) {
      states[at] = 'held';
      const p = deferred.get(cmd);
      deferred.delete(cmd);
      try {
        return answer(true, await p);
      } catch (e) {
        return answer(false, String(e?.message ?? e));
      }
    }
    if (!handlers.has(cmd)) return answer(false, 'invalid args `cmd` for command `' + cmd + '`: not stubbed');
    const h = handlers.get(cmd);
    try {
      const v = typeof h === 'function' ? await h(args ?? {}) : h;
      if (v && typeof v === 'object' && !Array.isArray(v) && Object.keys(v).length === 1 && 'error' in v)
        return answer(false, v.error);
      return answer(true, v);
    } catch (e) {
      return answer(false, String(e?.message ?? e));
    }
  }
  win.webkit = {
    messageHandlers: {
      invoke: {
        async postMessage(msg) {
          const { cmd, args } = msg;
          const at = calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})) }) - 1;
          states[at] = 'waiting';
          try {
            return await reply(cmd, args, at);
          } finally {
            states[at] = 'answered';
          }
        }
      }
    }
  };
  win.__stub = stub;
  return stub;
}

export { installStubBridge };
