// The catalogue's descriptions arrive as HTML the back end has already cleaned; the page cleans
// them once more before they become nodes, so one miss there never runs script here.
import DOMPurify from 'dompurify';
import { mount, unmount } from 'svelte';
import Picture from '../components/Picture.svelte';
import { translate } from '../i18n/i18n.svelte.js';
import { openExternal } from '../links.svelte.js';

const OPTIONS = {
  FORBID_TAGS: ['script', 'style', 'iframe', 'object', 'embed', 'form', 'input', 'button', 'textarea', 'select'],
  FORBID_ATTR: ['style', 'srcset'],
  ALLOW_DATA_ATTR: false,
  RETURN_DOM_FRAGMENT: true
};

const size = (img, name) => {
  const n = Number(img.getAttribute(name));
  return Number.isFinite(n) && n > 0 ? n : undefined;
};

// A picture that stands in a paragraph of its own (perhaps inside its link), not a badge in a line.
function alone(img) {
  let box = img.parentElement;
  while (box?.tagName === 'A' && box.childNodes.length === 1) box = box.parentElement;
  return !!box && box.textContent.trim() === '' && box.querySelectorAll('img').length === 1;
}

/**
 * An attachment that shows cleaned HTML in its element; links never navigate the page, and an
 * image that cannot load gives way to the kit's placeholder (its size when the text gives one).
 */
export function cleanHtml(html) {
  return (node) => {
    const fragment = DOMPurify.sanitize(String(html ?? ''), OPTIONS);
    // The back end words the note over a text too big to lay out in Russian; it reads in the
    // interface's language.
    for (const note of fragment.querySelectorAll('p.text-shortened')) note.textContent = translate('catalog.textShortened');
    node.replaceChildren(fragment);
    const click = (e) => {
      const a = e.target.closest?.('a');
      if (!a || !node.contains(a)) return;
      e.preventDefault();
      const href = a.getAttribute('href') ?? '';
      if (/^https?:\/\//i.test(href)) openExternal(href);
    };
    // Load errors do not bubble: the element hears them on their way down.
    const placeholders = [];
    const broken = (e) => {
      const img = e.target;
      if (!(img instanceof HTMLImageElement) || !node.contains(img) || !img.parentNode) return;
      const width = size(img, 'width');
      const height = size(img, 'height');
      const sized = width && height;
      const wide = !sized && alone(img);
      const props = {
        src: null,
        alt: img.getAttribute('alt') ?? '',
        width,
        height,
        class: sized ? 'body-picture' : wide ? 'body-picture unsized wide' : 'body-picture unsized',
        iconSize: sized ? undefined : wide ? 32 : 18
      };
      placeholders.push(mount(Picture, { target: img.parentNode, anchor: img, props }));
      img.remove();
    };
    node.addEventListener('click', click);
    node.addEventListener('error', broken, true);
    return () => {
      node.removeEventListener('click', click);
      node.removeEventListener('error', broken, true);
      for (const p of placeholders) unmount(p);
    };
  };
}

const RELEASE_LIKE = /^\d+\.\d+(\.\d+)?$/;

/** Newest first; only release-like ids when there are any; the first 8 unless all are asked for. */
export function gameVersionsShown(list, all = false) {
  const reversed = [...(list ?? [])].reverse();
  const releases = reversed.filter((v) => RELEASE_LIKE.test(v));
  const shown = releases.length ? releases : reversed;
  return { shown: all ? shown : shown.slice(0, 8), total: shown.length };
}

export const SITE = 'modrinth.com';
const TYPE_PATHS = { mod: 'mod', modpack: 'modpack', resourcepack: 'resourcepack', shader: 'shader', datapack: 'datapack', plugin: 'plugin' };

export function siteLink(page) {
  return 'https://' + SITE + '/' + (TYPE_PATHS[page.projectType] ?? 'project') + '/' + (page.slug || page.projectId);
}
