import { accessSync, constants, existsSync } from 'node:fs';
import { delimiter, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const uiDir = fileURLToPath(new URL('../..', import.meta.url));

function required(name: string, fallback: string): string {
  const path = resolve(process.env[name] || fallback);
  if (!existsSync(path)) {
    throw new Error(`${name}: ${path} does not exist (build first, or point ${name} at it)`);
  }
  return path;
}

/** The built page (the host's asset source). */
export function distDir(): string {
  return required('QV_UI_DIST', join(uiDir, '../build/ui/dist'));
}

/** The reference server executable. */
export function serverBinary(): string {
  return required('QV_SERVER_BIN', join(uiDir, '../build/server/quorvane-server'));
}

/** Debian's Chromium: $CHROMIUM, else the first `chromium` on the PATH. */
export function chromiumPath(): string {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    if (dir === '') continue;
    const candidate = join(dir, 'chromium');
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {
      // not here
    }
  }
  throw new Error("chromium not found: install Debian's chromium package or set CHROMIUM");
}
