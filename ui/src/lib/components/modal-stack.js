// Open dialogs, newest last: a key pressed outside every dialog belongs to the newest one.
const stack = [];
export function pushModal(id) {
  stack.push(id);
  return () => {
    const i = stack.lastIndexOf(id);
    if (i >= 0) stack.splice(i, 1);
  };
}
export function isTopModal(id) {
  return stack[stack.length - 1] === id;
}
