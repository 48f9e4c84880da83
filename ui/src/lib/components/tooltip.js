// Tooltips: shown after a short delay, at once when another one was hidden a moment ago, and
// kept inside the window.
export const TIP_DELAY_MS = 350;
export const TIP_WARM_MS = 480;
export const TIP_GAP_PX = 8;
const EDGE_PX = 6;

let lastHide = -Infinity;

function normal(param) {
  if (param && typeof param === 'object') return { text: param.text ?? '', side: param.side ?? 'right' };
  return { text: param ?? '', side: 'right' };
}

/** The tip's top-left corner for the element box e and the tip box t in a w × h window. */
export function placeTip(side, e, t, w, h) {
  let left, top;
  if (side === 'left' || side === 'right') {
    left = side === 'right' ? e.right + TIP_GAP_PX : e.left - TIP_GAP_PX - t.width;
    top = e.top + e.height / 2 - t.height / 2;
  } else {
    left = e.left + e.width / 2 - t.width / 2;
    top = side === 'top' ? e.top - TIP_GAP_PX - t.height : e.bottom + TIP_GAP_PX;
  }
  left = Math.min(Math.max(left, EDGE_PX), w - t.width - EDGE_PX);
  top = Math.min(Math.max(top, EDGE_PX), h - t.height - EDGE_PX);
  return { left: Math.round(left), top: Math.round(top) };
}

export function tooltip(node, param) {
  let opts = normal(param);
  let timer = null;
  let tip = null;

  function place() {
    if (!tip) return;
    tip.dataset.side = opts.side;
    const pos = placeTip(opts.side, node.getBoundingClientRect(), tip.getBoundingClientRect(), innerWidth, innerHeight);
    tip.style.left = pos.left + 'px';
    tip.style.top = pos.top + 'px';
  }

  function show() {
    timer = null;
    if (tip || !opts.text) return;
    tip = document.createElement('div');
    tip.className = 'ui-tip';
    tip.setAttribute('role', 'tooltip');
    tip.dataset.side = opts.side;
    const text = document.createElement('span');
    text.textContent = opts.text;
    const arrow = document.createElement('div');
    arrow.className = 'ui-tip__arrow';
    tip.append(arrow, text);
    document.body.appendChild(tip);
    place();
  }

  function schedule() {
    if (timer || tip) return;
    const warm = performance.now() - lastHide < TIP_WARM_MS;
    timer = setTimeout(show, warm ? 0 : TIP_DELAY_MS);
  }

  function hide() {
    if (timer) clearTimeout(timer);
    timer = null;
    if (tip) {
      tip.remove();
      tip = null;
      lastHide = performance.now();
    }
  }

  const events = [
    ['pointerenter', schedule],
    ['focusin', schedule],
    ['pointerleave', hide],
    ['focusout', hide],
    ['pointerdown', hide]
  ];
  for (const [e, f] of events) node.addEventListener(e, f);

  return {
    update(next) {
      opts = normal(next);
      if (tip) {
        tip.lastChild.textContent = opts.text;
        if (!opts.text) hide();
        else place();
      }
    },
    destroy() {
      hide();
      for (const [e, f] of events) node.removeEventListener(e, f);
    }
  };
}

/** The tooltip as an attachment: `{@attach tip(param)}`. */
export function tip(param) {
  return (node) => {
    const t = tooltip(node, param);
    return () => t.destroy();
  };
}
