// Reads the back end's failure texts out of its C++ sources, as samples the error table can be
// tried on: every literal a failure is built from, with the values it is filled with at run time
// stood in for by HOLE (a name, a path, a cause) or by typical ones ("503" for a number). Used by
// the tests that keep the table in step with the back end; it never runs in the window.

/** Where a sample has a value the source does not spell out. */
export const HOLE = '\u0000';
const IO_SAMPLE = 'No such file or directory (os error 2)';

/** The source without comments; string and character literals are kept as they are. */
export function stripComments(src) {
  let out = '';
  for (let i = 0; i < src.length; ) {
    const c = src[i];
    if (c === '/' && src[i + 1] === '/') {
      while (i < src.length && src[i] !== '\n') i++;
    } else if (c === '/' && src[i + 1] === '*') {
      const end = src.indexOf('*/', i + 2);
      i = end < 0 ? src.length : end + 2;
      out += ' ';
    } else if (c === 'R' && src[i + 1] === '"' && !/[\w]/.test(src[i - 1] ?? '')) {
      const open = src.indexOf('(', i);
      const delim = ')' + src.slice(i + 2, open) + '"';
      const end = src.indexOf(delim, open);
      const stop = end < 0 ? src.length : end + delim.length;
      out += src.slice(i, stop);
      i = stop;
    } else if (c === '"' || (c === "'" && !/[0-9A-Fa-f]/.test(src[i - 1] ?? ''))) {
      let j = i + 1;
      while (j < src.length && src[j] !== c) j += src[j] === '\\' ? 2 : 1;
      out += src.slice(i, j + 1);
      i = j + 1;
    } else {
      out += c;
      i++;
    }
  }
  return out;
}

// The index just past the bracket that closes the one at i (strings skipped).
function closing(src, i) {
  const open = src[i];
  const close = { '(': ')', '[': ']', '{': '}' }[open];
  let depth = 0;
  for (let j = i; j < src.length; j++) {
    const c = src[j];
    if (c === '"') {
      j++;
      while (j < src.length && src[j] !== '"') j += src[j] === '\\' ? 2 : 1;
    } else if (c === open) depth++;
    else if (c === close && --depth === 0) return j + 1;
  }
  return src.length;
}

// Splits at a separator that stands outside brackets and literals.
function splitTop(expr, sep) {
  const parts = [];
  let depth = 0;
  let start = 0;
  for (let j = 0; j < expr.length; j++) {
    const c = expr[j];
    if (c === '"') {
      j++;
      while (j < expr.length && expr[j] !== '"') j += expr[j] === '\\' ? 2 : 1;
    } else if ('([{'.includes(c)) depth++;
    else if (')]}'.includes(c)) depth--;
    else if (depth === 0 && expr.startsWith(sep, j)) {
      parts.push(expr.slice(start, j));
      start = j + sep.length;
      j += sep.length - 1;
    }
  }
  parts.push(expr.slice(start));
  return parts.map((p) => p.trim());
}

function unescape(body) {
  return body.replace(/\\(u[0-9a-fA-F]{4}|x[0-9a-fA-F]{2}|.)/g, (_, e) => {
    if (e[0] === 'u') return String.fromCharCode(parseInt(e.slice(1), 16));
    if (e[0] === 'x') return String.fromCharCode(parseInt(e.slice(1), 16));
    return { n: '\n', t: '\t', '0': '' }[e] ?? e;
  });
}

// Adjacent literals ("a" "b") as one text, or null when the piece is not only literals.
function literalOf(piece) {
  const re = /^\s*"((?:[^"\\]|\\.)*)"\s*/;
  let rest = piece;
  let text = '';
  let any = false;
  for (let m = re.exec(rest); m; m = re.exec(rest)) {
    text += unescape(m[1]);
    rest = rest.slice(m[0].length);
    any = true;
  }
  return any && rest.trim() === '' ? text : null;
}

/** What a set of sources knows: text constants and functions that build texts. */
export function readSources(files) {
  const constants = new Map();
  const functions = new Map();
  for (const { path, text } of files) {
    const src = stripComments(text);
    const constRe = /\b(k[A-Z]\w*)(?:\[\])?\s*(?:=\s*|\{\s*)((?:"(?:[^"\\]|\\.)*"\s*)+)/g;
    for (let m = constRe.exec(src); m; m = constRe.exec(src)) constants.set(m[1], literalOf(m[2]));
    const fnRe = /\bstd::string\s+(?:[\w:]+::)?([a-z_]\w*)\s*\(/g;
    for (let m = fnRe.exec(src); m; m = fnRe.exec(src)) {
      const params = m.index + m[0].length - 1;
      const after = closing(src, params);
      const body = /^\s*(?:const\s*)?\{/.exec(src.slice(after));
      if (!body) continue;
      const open = after + body[0].length - 1;
      const end = closing(src, open);
      const returns = [];
      const retRe = /\breturn\s+([^;]*);/g;
      const inside = src.slice(open, end);
      for (let r = retRe.exec(inside); r; r = retRe.exec(inside)) returns.push(r[1]);
      if (!functions.has(m[1])) functions.set(m[1], { path, returns });
    }
  }
  return { constants, functions };
}

/**
 * The sample texts an expression can give, or [] when it only passes on a text from elsewhere.
 * Each sample keeps whether a literal of the source starts it.
 */
export function samplesOf(expr, known, depth = 0) {
  expr = expr.trim();
  while (/^\(.*\)$/s.test(expr) && closing(expr, 0) === expr.length) expr = expr.slice(1, -1).trim();
  const ternary = splitTop(expr, '?');
  if (ternary.length > 1) {
    const branches = splitTop(ternary.slice(1).join('?'), ':');
    return branches.flatMap((b) => samplesOf(b, known, depth));
  }
  const pieces = splitTop(expr, '+');
  let variants = [{ text: '', literal: false, any: false }];
  pieces.forEach((piece, n) => {
    const options = pieceSamples(piece, known, depth);
    const next = [];
    for (const v of variants)
      for (const o of options)
        next.push({ text: v.text + o.text, literal: n === 0 ? o.literal : v.literal, any: v.any || o.literal });
    variants = next.slice(0, 16);
  });
  return variants.filter((v) => v.any).map(({ text, literal }) => ({ text, literal }));
}

function pieceSamples(piece, known, depth) {
  const lit = literalOf(piece);
  if (lit !== null) return [{ text: lit, literal: true }];
  const call = /^([\w:]+)\s*(?:<[^>]*>)?\s*\(/.exec(piece);
  if (call) {
    const name = call[1];
    const args = piece.slice(call[0].length - 1);
    const inner = args.slice(1, closing(args, 0) - 1);
    const short = name.split('::').at(-1);
    if (short === 'string' || short === 'string_view') return pieceSamples(inner, known, depth);
    if (short === 'to_string') return [{ text: '503', literal: false }];
    if (short === 'status_error') return [{ text: 'HTTP 503', literal: true }];
    if (short === 'io_error_text' || short === 'last_io_error_text') return [{ text: IO_SAMPLE, literal: false }];
    if (short === 'format') {
      const [fmt] = splitTop(inner, ',');
      const f = literalOf(fmt);
      if (f !== null) return [{ text: f.replace(/\{[^}]*\}/g, HOLE), literal: true }];
    }
    const fn = known.functions.get(short);
    if (fn && depth < 4) {
      const out = fn.returns.flatMap((r) => samplesOf(r, known, depth + 1));
      if (out.length) return out;
    }
    return [{ text: HOLE, literal: false }];
  }
  const id = /^[\w.:>-]+(?:\(\))?$/.exec(piece) && piece.split(/::|\.|->/).at(-1);
  if (id && known.constants.get(id)) return [{ text: known.constants.get(id), literal: true }];
  return [{ text: HOLE, literal: false }];
}

/** The failure texts of one source file: {line, text} for each sample of each failure it builds. */
export function failureTexts(text, known) {
  const src = stripComments(text);
  const out = [];
  const lineOf = (at) => src.slice(0, at).split('\n').length;
  const take = (expr, at) => {
    for (const s of samplesOf(expr, known)) out.push({ line: lineOf(at), text: s.text, literal: s.literal });
  };
  const failRe = /\b(?:fail|reject|failure)\s*\(/g;
  for (let m = failRe.exec(src); m; m = failRe.exec(src)) {
    const open = m.index + m[0].length - 1;
    // A function of the same name being defined or declared is no failure.
    if (/(?:Result<[^;{]*>|std::\w+|void)\s*$/.test(src.slice(Math.max(0, m.index - 40), m.index))) continue;
    let args = src.slice(open + 1, closing(src, open) - 1);
    // An error kind before the text (fail(ErrorKind::Network, "…")) is not part of it.
    const parts = splitTop(args, ',');
    if (parts.length > 1 && /^[\w:]+$/.test(parts[0])) args = parts.slice(1).join(',');
    take(args, m.index);
  }
  // A download batch words its own failures.
  const describeRe = /describe_error\s*=\s*\[[^\]]*\]\s*\([^)]*\)\s*\{/g;
  for (let m = describeRe.exec(src); m; m = describeRe.exec(src)) {
    const open = m.index + m[0].length - 1;
    const body = src.slice(open, closing(src, open));
    const retRe = /\breturn\s+([^;]*);/g;
    for (let r = retRe.exec(body); r; r = retRe.exec(body)) take(r[1], m.index);
  }
  return out;
}
