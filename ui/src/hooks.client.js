/** @type {import('@sveltejs/kit').HandleClientError} */
export function handleError({ error, status }) {
  console.error(error);
  if (status === 404) return { message: 'Not Found' };
  return { message: error?.message || 'Internal Error' };
}
