// Once per run of the journeys: a directory that the journeys of every worker share (the editorial
// document is made there once), removed when the run ends.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { TestProject } from 'vitest/node';

declare module 'vitest' {
  export interface ProvidedContext {
    e2eRunDir: string;
  }
}

export default async function setup(project: TestProject) {
  const runDir = await mkdtemp(join(tmpdir(), 'qv-e2e-run-'));
  project.provide('e2eRunDir', runDir);
  return async () => {
    await rm(runDir, { recursive: true, force: true });
  };
}
