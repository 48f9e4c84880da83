import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vite';
import { licenses } from './scripts/licenses.js';

export default defineConfig({
  // licenses.txt: the notices of the npm packages the build includes.
  plugins: [sveltekit(), licenses()],
  // The biggest chunk is the skin previews' 3-D viewer (three.js, about 600 kB), loaded after the
  // first paint; each dictionary is a chunk of its own. The files are served from memory.
  build: { chunkSizeWarningLimit: 700 },
  // The unit tests run the browser build of the components and runes, as the window does.
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
  test: {
    include: ['src/**/*.test.js'],
    setupFiles: ['src/lib/i18n/test-setup.js'],
    environment: 'node',
    // A test's verdict never hangs on how busy the machine is: the walk over every dictionary
    // takes a second alone and many on a loaded machine. The suite as a whole has its own limit.
    testTimeout: 120000
  }
});
