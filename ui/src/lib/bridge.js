// The one way from the interface to the launcher: named commands with one argument object,
// answered once with a value or failed with the launcher's error text, and events pushed by it.
//
// Wire format (the desktop shell's side):
//   window.webkit.messageHandlers.invoke.postMessage({id, cmd, args})
//     -> a Promise of the answer's JSON text {"ok":true,"value":...} or {"ok":false,"error":"..."};
//     a shell without replies answers later through window.__vornReply(id, ok, value).
//   window.__vornEvent(name, payload) is called by the shell for every event.
//   Commands named "plugin:..." are the shell's own (window buttons, dragging).

const NO_SHELL = 'Программный интерфейс лаунчера недоступен: страница открыта не в лаунчере';

let nextId = 1;
const pending = new Map();
const listeners = new Map();
const answeredWaiters = [];

// A call's answer has come (or it failed): its entry goes, and when it was the last one the
// waiters of whenAnswered go on.
function finish(id) {
  if (!pending.delete(id)) return false;
  if (!pending.size) for (const w of answeredWaiters.splice(0)) w();
  return true;
}

/** Resolves once no command call waits for its answer any more (at once when none does). */
export function whenAnswered() {
  if (!pending.size) return Promise.resolve();
  return new Promise((resolve) => answeredWaiters.push(resolve));
}

function handler() {
  if (typeof window === 'undefined') return null;
  return window.webkit?.messageHandlers?.invoke ?? null;
}

/** True when the page runs inside the desktop shell. */
export function hasShell() {
  return handler() !== null;
}

const settledObservers = new Set();

/**
 * Calls fn(cmd) each time a command call has had its answer or failed, whoever sent it; returns
 * the function that stops it. State that several screens read refreshes itself this way.
 */
export function onCommandSettled(fn) {
  settledObservers.add(fn);
  return () => settledObservers.delete(fn);
}

function tellSettled(cmd) {
  for (const fn of [...settledObservers]) {
    try {
      fn(cmd);
    } catch (e) {
      console.error(e);
    }
  }
}

function settle(entry, ok, value) {
  if (ok) entry.resolve(value);
  else entry.reject(typeof value === 'string' ? value : errorText(value));
}

function unpack(text) {
  const answer = typeof text === 'string' ? JSON.parse(text) : text;
  if (answer && typeof answer === 'object' && 'ok' in answer) return answer;
  return { ok: true, value: answer };
}

/**
 * Calls a launcher command. Resolves with its answer; rejects with the launcher's error text
 * (a plain string), or with an Error when there is no shell.
 */
export function invoke(cmd, args = {}) {
  const h = handler();
  if (!h) return Promise.reject(new Error(NO_SHELL));
  const id = nextId++;
  return new Promise((resolveCall, rejectCall) => {
    const resolve = (value) => (resolveCall(value), tellSettled(cmd));
    const reject = (e) => (rejectCall(e), tellSettled(cmd));
    const entry = { resolve, reject };
    pending.set(id, entry);
    let sent;
    try {
      sent = h.postMessage({ id, cmd, args: args ?? {} });
    } catch (e) {
      finish(id);
      reject(e instanceof Error ? e : new Error(String(e)));
      return;
    }
    if (sent && typeof sent.then === 'function') {
      sent.then(
        (text) => {
          if (!finish(id)) return;
          let answer;
          try {
            answer = unpack(text);
          } catch (e) {
            reject(new Error('Непонятный ответ лаунчера: ' + String(text)));
            return;
          }
          settle(entry, answer.ok, answer.ok ? answer.value : answer.error);
        },
        (e) => {
          if (finish(id)) reject(errorText(e));
        }
      );
    }
  });
}

/** The text of a failure: an Error's message, else the value as text. */
export function errorText(e) {
  if (e && typeof e === 'object' && typeof e.message === 'string') return e.message;
  return String(e);
}

/** Listens to a launcher event; returns the function that stops listening. */
export function listen(event, fn) {
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  set.add(fn);
  return () => set.delete(fn);
}

function deliver(name, payload) {
  const set = listeners.get(name);
  if (!set) return;
  for (const fn of [...set]) {
    try {
      fn(payload);
    } catch (e) {
      console.error(e);
    }
  }
}

function reply(id, ok, value) {
  const entry = pending.get(id);
  if (!entry) return;
  finish(id);
  settle(entry, ok, value);
}

/** Puts the shell's event and reply entry points on a window. */
export function attachEventSink(win) {
  win.__vornEvent = deliver;
  win.__vornReply = reply;
}

if (typeof window !== 'undefined') attachEventSink(window);

/**
 * The shell's window operations for the interface's own title bar: exactly what the window's
 * permission set grants (the drag region's double click toggles through maximize/unmaximize).
 */
export const appWindow = {
  minimize: () => invoke('plugin:window|minimize'),
  maximize: () => invoke('plugin:window|maximize'),
  unmaximize: () => invoke('plugin:window|unmaximize'),
  isMaximized: () => invoke('plugin:window|is_maximized'),
  close: () => invoke('plugin:window|close'),
  startDragging: () => invoke('plugin:window|start_dragging')
};

/** Writes one line into the launcher log behind "[окно] "; never waits, never fails. */
export function logUi(message) {
  if (!hasShell()) return;
  invoke('launcher_log_ui', { message: String(message) }).catch(() => {});
}

/** Sends the window's uncaught errors and unhandled rejections to the log; returns the remover. */
export function installWindowErrorLogger(target = window) {
  const onError = (e) => {
    const message = e?.message ?? String(e?.error ?? '');
    logUi('Ошибка в окне: ' + message + ' (' + (e?.filename ?? '') + ':' + (e?.lineno ?? '') + ')');
  };
  const onRejection = (e) => {
    const r = e?.reason;
    let text;
    if (r instanceof Error && r.stack) text = r.stack;
    else if (r && typeof r === 'object' && typeof r.message === 'string') text = r.message;
    else text = String(r);
    logUi('Необработанная ошибка в окне: ' + text);
  };
  target.addEventListener('error', onError);
  target.addEventListener('unhandledrejection', onRejection);
  return () => {
    target.removeEventListener('error', onError);
    target.removeEventListener('unhandledrejection', onRejection);
  };
}
