import { beforeEach, describe, expect, it } from 'vitest';
import {
  MAKER_DOMAIN,
  answerExternalLink,
  externalLinkWarning,
  isMakerSite,
  linkHost,
  openExternal,
  pendingExternalLink,
  setExternalLinkWarning
} from './links.svelte.js';
import { memoryStorage, stubWindow } from './test-window.js';

let stub;
const opened = () => stub.calls.filter((c) => c.cmd === 'open_link').map((c) => c.args.url);
const logged = () => stub.calls.filter((c) => c.cmd === 'launcher_log_ui').map((c) => c.args.message);

beforeEach(() => {
  stub = stubWindow().on('open_link', null).on('launcher_log_ui', null);
  globalThis.localStorage = memoryStorage();
  pendingExternalLink.url = null;
  externalLinkWarning.on = true;
});

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('outside links', () => {
  it('asks first, trims, and opens only the answered link', async () => {
    openExternal(' https://www.example.org/x ');
    expect(pendingExternalLink.url).toBe('https://www.example.org/x');
    expect(linkHost(pendingExternalLink.url)).toBe('example.org');
    openExternal('https://second.example/');
    expect(pendingExternalLink.url).toBe('https://second.example/');
    answerExternalLink(true);
    await settle();
    expect(opened()).toEqual(['https://second.example/']);
    expect(logged()).toContain('Внешняя ссылка https://second.example/: перешёл');
    openExternal('https://third.example/');
    answerExternalLink(false);
    await settle();
    expect(opened()).toEqual(['https://second.example/']);
  });

  it('ignores other schemes and bare hosts', () => {
    for (const u of ['javascript:alert(1)', 'file:///etc/passwd', 'example.org', 'ftp://x.org', 'https://'])
      openExternal(u);
    expect(pendingExternalLink.url).toBe(null);
  });

  it('normalises the link before the host test and before opening', async () => {
    setExternalLinkWarning(false);
    openExternal('HTTPS://X.ORG');
    await settle();
    expect(opened()).toEqual(['https://x.org/']);
  });

  const makers = [
    ['https://' + MAKER_DOMAIN + '/news', true],
    ['https://shop.' + MAKER_DOMAIN + '/', true],
    ['HTTPS://WWW.' + MAKER_DOMAIN.toUpperCase() + '/', true],
    ['https://' + MAKER_DOMAIN + '@evil.example/', false],
    ['https://evil.example/?x=.' + MAKER_DOMAIN, false],
    ['https://evil' + MAKER_DOMAIN + '/', false],
    ['https://' + MAKER_DOMAIN + '.evil.example/', false]
  ];
  for (const [u, want] of makers) it(`maker site: ${u}`, () => expect(isMakerSite(u)).toBe(want));

  it('opens the maker site without asking', async () => {
    openExternal('https://' + MAKER_DOMAIN + '/a');
    await settle();
    expect(pendingExternalLink.url).toBe(null);
    expect(opened()).toEqual(['https://' + MAKER_DOMAIN + '/a']);
  });

  it('keeps a port and drops only a leading www', () => {
    expect(linkHost('https://www.a.example:8443/p')).toBe('a.example:8443');
    expect(linkHost('https://wwwx.example/')).toBe('wwwx.example');
    expect(linkHost('not a link')).toBe('not a link');
  });

  it('stores the warning switch in the page', () => {
    setExternalLinkWarning(false);
    expect(localStorage.getItem('warn-external-links')).toBe('off');
    setExternalLinkWarning(true);
    expect(localStorage.getItem('warn-external-links')).toBe(null);
    expect(logged()).toEqual(['Предупреждать о внешних сайтах: нет', 'Предупреждать о внешних сайтах: да']);
  });
});
