// The buttons of the pager that long lists share.

/** Page items: 1, pages and the neighbours of page, with gaps ("…") between distant ones. */
export function pagerItems(page, pages) {
  const set = [...new Set([1, pages, page - 1, page, page + 1])].filter((n) => n >= 1 && n <= pages).sort((a, b) => a - b);
  const out = [];
  for (const n of set) {
    if (out.length && n - out.at(-1) > 1) out.push('…');
    out.push(n);
  }
  return out;
}
