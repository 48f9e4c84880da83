/** Focuses its element on the next microtask after it is placed. */
export function autofocus(node) {
  queueMicrotask(() => node.focus());
}
