import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vite';

export default defineConfig({
  plugins: [sveltekit()],
  // The skin previews' 3-D viewer (three.js) is one chunk of about 600 kB; the files are served
  // from memory, so its size costs nothing on the wire.
  build: { chunkSizeWarningLimit: 700 },
  // The unit tests run the browser build of the components and runes, as the window does.
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
  test: {
    include: ['src/**/*.test.js'],
    environment: 'node'
  }
});
