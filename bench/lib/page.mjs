// Shared by the page benchmarks: a bench page built with the page's own Vite and Tailwind (its
// modules imported as "@ui/…"), served from a loopback port, and Debian's Chromium.
import { existsSync } from 'node:fs';
import { cp, readFile, symlink, writeFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { dirname, extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const uiDir = resolve(here, '../../ui');
export const requireUi = createRequire(join(uiDir, 'package.json'));

/** The value given after `--name` on the command line, else `fallback`. */
export const option = (name, fallback) => {
  const args = process.argv.slice(2);
  const i = args.indexOf(`--${name}`);
  return i >= 0 && args[i + 1] ? args[i + 1] : fallback;
};
export const numberOption = (name, fallback) => Number(option(name, fallback));

export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

/**
 * Builds the bench page of `source` (its main.tsx and the other files named, and its index.html,
 * else the plain page beside this file that loads main.tsx) in dir, its "@ui/…" modules and
 * styles taken from ui (another tree's page, for a figure before a change).
 */
export async function buildPage(dir, source, files, ui = uiDir) {
  const page = join(source, 'index.html');
  await cp(existsSync(page) ? page : join(here, 'index.html'), join(dir, 'index.html'));
  for (const file of ['main.tsx', ...files]) await cp(join(source, file), join(dir, file));
  await symlink(join(uiDir, 'node_modules'), join(dir, 'node_modules'), 'dir');
  await writeFile(
    join(dir, 'bench.css'),
    `@import ${JSON.stringify(join(ui, 'frame/theme.css'))};\n@source ${JSON.stringify(join(ui, 'views'))};\n`,
  );
  const { build } = await import(pathToFileURL(requireUi.resolve('vite')).href);
  const tailwind = (await import(pathToFileURL(requireUi.resolve('@tailwindcss/vite')).href)).default;
  await build({
    root: dir,
    configFile: false,
    logLevel: 'warn',
    plugins: [tailwind()],
    resolve: { alias: { '@ui': ui } },
    oxc: { jsx: { runtime: 'automatic', importSource: 'preact' } },
    build: { outDir: join(dir, 'dist'), emptyOutDir: true, target: 'es2022' },
  });
  return join(dir, 'dist');
}

/** Serves root on a loopback port: a file as itself, any other path as index.html. */
export function serve(root) {
  const base = normalize(root + sep);
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
  const server = createServer(async (req, res) => {
    const path = normalize(join(base, new URL(req.url ?? '/', 'http://x').pathname));
    const file = path.startsWith(base) && extname(path) ? path : join(base, 'index.html');
    try {
      const body = await readFile(file);
      res.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server)));
}

export function launchChromium() {
  const { chromium } = requireUi('playwright-core');
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update'],
  });
}
