import adapter from '@sveltejs/adapter-static';

/** @type {import('@sveltejs/kit').Config} */
const config = {
  compilerOptions: {
    // Directive forms stay until the framework drops them; the kit's own files use them too.
    warningFilter: (w) => !['class_directive_deprecated', 'const_tag_deprecated'].includes(w.code)
  },
  kit: {
    adapter: adapter({ pages: 'build', assets: 'build', fallback: '200.html', strict: true }),
    // Absolute addresses: the entry page is served for every path of the router.
    paths: { base: '', relative: false },
    // The embedded files never change during a run; the check only has to stay quiet.
    version: { pollInterval: 3600000 }
  }
};

export default config;
