import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

// Browser journeys: a real Chromium against the built page and a real reference server.
export default defineConfig({
  root: fileURLToPath(new URL('..', import.meta.url)),
  test: {
    include: ['e2e/**/*.e2e.ts'],
    // One directory for the whole run, where shared fixtures (the editorial document) are made once.
    globalSetup: ['e2e/harness/global-setup.ts'],
    environment: 'node',
    testTimeout: 60_000,
    hookTimeout: 60_000,
    expect: { poll: { timeout: 10_000 } },
    // Each file starts its own browser and servers; a few at a time keep the machine responsive.
    maxWorkers: 4,
  },
});
