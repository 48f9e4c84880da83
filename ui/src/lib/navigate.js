import { goto } from '$app/navigation';

/** Goes to a path through the router; a failed route change loads the page anew. */
export function navigate(path) {
  const p = path.startsWith('/') ? path : '/' + path;
  return goto(p).catch(() => location.assign(p));
}
