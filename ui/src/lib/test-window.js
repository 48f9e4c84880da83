// A window for unit tests: an event target with the stub bridge and a memory storage.
import { installStubBridge } from '../../tests/stub-bridge.js';
import { attachEventSink } from './bridge.js';

export function memoryStorage(initial = {}) {
  const m = new Map(Object.entries(initial));
  return {
    getItem: (k) => (m.has(k) ? m.get(k) : null),
    setItem: (k, v) => m.set(k, String(v)),
    removeItem: (k) => m.delete(k),
    dump: () => Object.fromEntries(m)
  };
}

// Node.js 18 (Debian 12's own) has Event but not CustomEvent yet; the window has both.
globalThis.CustomEvent ??= class CustomEvent extends Event {
  constructor(type, init = {}) {
    super(type, init);
    this.detail = init.detail ?? null;
  }
};

export function stubWindow() {
  const win = new EventTarget();
  const stub = installStubBridge(win);
  globalThis.window = win;
  attachEventSink(win);
  return stub;
}
