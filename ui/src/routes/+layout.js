// The interface runs only inside the desktop shell's web view: no server rendering.
export const ssr = false;
export const prerender = false;
