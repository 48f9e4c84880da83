import adapter from '@sveltejs/adapter-static';

/** @type {import('@sveltejs/kit').Config} */
const config = {
  kit: {
    adapter: adapter({ pages: 'build', assets: 'build', fallback: 'index.html', strict: true }),
    paths: { base: '' },
    // The embedded files never change during a run; the check only has to stay quiet.
    version: { pollInterval: 3600000 }
  }
};

export default config;
