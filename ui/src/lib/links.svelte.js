// Outside links: asked about first unless they lead to the maker's site, and always normalised
// by a URL parser, so the host test and the link that is opened are the same address.
import { errorText, invoke, logUi } from './bridge.js';

export const MAKER_DOMAIN = 'deradarede.ru';
const WARN_KEY = 'warn-external-links';

function readWarning() {
  try {
    return globalThis.localStorage?.getItem(WARN_KEY) !== 'off';
  } catch {
    return true;
  }
}

export const pendingExternalLink = $state({ url: null });
export const externalLinkWarning = $state({ on: readWarning() });

/** The parsed http(s) link, or null for anything else. */
export function parseLink(url) {
  if (typeof url !== 'string') return null;
  const text = url.trim();
  if (!/^https?:\/\//i.test(text)) return null;
  try {
    const u = new URL(text);
    return u.protocol === 'http:' || u.protocol === 'https:' ? u : null;
  } catch {
    return null;
  }
}

export function isMakerSite(url) {
  const u = parseLink(url);
  if (!u) return false;
  const host = u.hostname.toLowerCase();
  return host === MAKER_DOMAIN || host.endsWith('.' + MAKER_DOMAIN);
}

/** The host (with its port) without a leading "www."; the input itself when it is no address. */
export function linkHost(url) {
  try {
    return new URL(String(url).trim()).host.replace(/^www\./, '');
  } catch {
    return url;
  }
}

export async function openLink(url) {
  try {
    await invoke('open_link', { url });
  } catch (e) {
    logUi('Ссылка ' + url + ' не открылась: ' + errorText(e));
  }
}

export function openExternal(url) {
  const u = parseLink(url);
  if (!u) return;
  const href = u.href;
  if (isMakerSite(href)) {
    logUi('Ссылка на наш сайт ' + href + ': открываю без вопроса');
    return openLink(href);
  }
  if (externalLinkWarning.on) {
    pendingExternalLink.url = href;
    return;
  }
  logUi('Внешняя ссылка ' + href + ': предупреждения выключены в настройках, открываю сразу');
  return openLink(href);
}

export function answerExternalLink(go) {
  const url = pendingExternalLink.url;
  pendingExternalLink.url = null;
  if (!url) return;
  logUi('Внешняя ссылка ' + url + ': ' + (go ? 'перешёл' : 'остался'));
  if (go) return openLink(url);
}

export function setExternalLinkWarning(on) {
  externalLinkWarning.on = !!on;
  try {
    if (on) globalThis.localStorage?.removeItem(WARN_KEY);
    else globalThis.localStorage?.setItem(WARN_KEY, 'off');
  } catch {
    // the switch still holds for this run
  }
  logUi('Предупреждать о внешних сайтах: ' + (on ? 'да' : 'нет'));
}
