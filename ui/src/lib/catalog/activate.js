// How a result card opens its page: a click outside its own buttons and links, or Enter or
// Space while the card itself has focus.
export function openOnClick(e, open) {
  if (open && !e.target.closest('button, a')) open();
}

export function openOnKey(e, open) {
  if (e.target !== e.currentTarget || (e.key !== 'Enter' && e.key !== ' ')) return;
  e.preventDefault();
  open?.();
}
