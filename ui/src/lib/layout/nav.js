import Compass from '@lucide/svelte/icons/compass';
import House from '@lucide/svelte/icons/house';
import Library from '@lucide/svelte/icons/library';
import Server from '@lucide/svelte/icons/server';
import Shirt from '@lucide/svelte/icons/shirt';

export const navItems = [
  { href: '/', label: 'nav.home', icon: House, match: (p) => p === '/' },
  { href: '/mods', label: 'nav.catalog', icon: Compass, match: (p) => p.startsWith('/mods') },
  { href: '/skins', label: 'nav.skins', icon: Shirt, match: (p) => p.startsWith('/skins') },
  { href: '/instances', label: 'nav.instances', icon: Library, match: (p) => p.startsWith('/instances') },
  { href: '/servers', label: 'nav.servers', icon: Server, match: (p) => p.startsWith('/servers') }
];

/** Whether a navigation entry is the current one; Home is not while it shows a chosen row. */
export function isActive(item, pathname, search) {
  if (!item.match(pathname)) return false;
  return !(item.href === '/' && new URLSearchParams(search).has('row'));
}

export const TIPS = [
  'pixel.tip.manyGames',
  'pixel.tip.modpack',
  'pixel.tip.crash',
  'pixel.tip.shaders',
  'pixel.tip.datapack',
  'pixel.tip.copy'
];
