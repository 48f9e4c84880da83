import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vite';

export default defineConfig({
  plugins: [sveltekit()],
  // The biggest chunks are the skin previews' 3-D viewer (three.js, about 600 kB) and the fifteen
  // dictionaries (one module of about 0.96 MB); the files are served from memory.
  build: { chunkSizeWarningLimit: 1100 },
  // The unit tests run the browser build of the components and runes, as the window does.
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
  test: {
    include: ['src/**/*.test.js'],
    environment: 'node'
  }
});
