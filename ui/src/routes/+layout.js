// The interface runs only inside the desktop shell's web view: no server rendering.
import { languagesReady } from '$lib/i18n/i18n.svelte.js';

export const ssr = false;
export const prerender = false;

// The first screen shows in the player's language: its dictionary and English come first.
export const load = () => languagesReady();
