import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vite';

export default defineConfig({
  plugins: [sveltekit()],
  // All fifteen dictionaries are one module of about 0.96 MB that the entry page preloads.
  build: { chunkSizeWarningLimit: 1100 },
  // The unit tests run the browser build of the components and runes, as the window does.
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
  test: {
    include: ['src/**/*.test.js'],
    environment: 'node'
  }
});
