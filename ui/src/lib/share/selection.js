// The share panel's check tree model and its texts: which files of the game folder go into the
// pack, what is sent for them, and how sizes and the server how-to read.
import { SvelteSet } from 'svelte/reactivity';
import { formatSize } from '../format.js';
import { translate } from '../i18n/i18n.svelte.js';

export const LOADER_NAMES = { fabric: 'Fabric', quilt: 'Quilt', forge: 'Forge', neoforge: 'NeoForge' };
export const DEFAULT_VERSION = '1.0.0';
export const NAME_MAX = 120;
export const VERSION_MAX = 40;

/** The selectable units of a top-level node: its children, or the node itself. */
export function unitsOf(node) {
  return Array.isArray(node.children) && node.children.length ? node.children : [node];
}

export class ExportSelection {
  constructor(nodes) {
    this.nodes = Array.isArray(nodes) ? nodes : [];
    this.selected = new SvelteSet();
    this.sizeOf = new Map();
    for (const node of this.nodes) for (const u of unitsOf(node)) this.sizeOf.set(u.path, u.size ?? 0);
  }

  /** Fills the selection from a saved list of paths, or from the back end's defaults. */
  reset(saved) {
    this.selected.clear();
    const list = Array.isArray(saved) ? new Set(saved) : null;
    for (const node of this.nodes)
      for (const u of unitsOf(node)) {
        const on = list ? list.has(node.path) || list.has(u.path) : !!node.defaultOn;
        if (on) this.selected.add(u.path);
      }
    return this;
  }

  isOn(path) {
    return this.selected.has(path);
  }

  stateOf(node) {
    const units = unitsOf(node);
    const on = units.filter((u) => this.selected.has(u.path)).length;
    return on === 0 ? 'off' : on === units.length ? 'on' : 'partial';
  }

  toggleTop(node) {
    const turnOn = this.stateOf(node) !== 'on';
    for (const u of unitsOf(node)) {
      if (turnOn) this.selected.add(u.path);
      else this.selected.delete(u.path);
    }
  }

  toggle(path) {
    if (this.selected.has(path)) this.selected.delete(path);
    else this.selected.add(path);
  }

  get size() {
    let sum = 0;
    for (const p of this.selected) sum += this.sizeOf.get(p) ?? 0;
    return sum;
  }

  get empty() {
    return this.selected.size === 0;
  }

  /** What is sent: a fully ticked folder by its own path, else its ticked units. */
  get paths() {
    const out = [];
    for (const node of this.nodes) {
      if (node.isDir && this.stateOf(node) === 'on') out.push(node.path);
      else for (const u of unitsOf(node)) if (this.selected.has(u.path)) out.push(u.path);
    }
    return out;
  }
}

export function exportSizeText(bytes) {
  return formatSize(bytes, 'fine');
}

export function loaderLabel(loader, loaderVersion) {
  if (!loader) return '';
  const name = LOADER_NAMES[loader] ?? loader;
  return loaderVersion ? name + ' ' + loaderVersion : name;
}

export function serverHowText(loader, loaderVersion, mc) {
  return translate('export.serverHow', { loader: loaderLabel(loader, loaderVersion), mc: mc ?? '' });
}
