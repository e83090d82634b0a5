// The page's import boundaries, checked over its sources:
// - a domain's files never import another domain's files (views, records, operations, index or
//   fixtures), so each domain stays its own chunk and one can change without the others: what
//   several domains read lives in client/, components/ or frame/format.ts;
// - nothing imports frame/ but the entry point, frame/ itself, and anyone frame/format.ts;
// - client/ imports nothing of the page outside client/ (its tests may use the test fixtures);
// - components/ imports no view and nothing of frame/ but the formatting helpers;
// - test fixtures (test-support/, the test-support.tsx of frame/ or of a domain or one of its
//   folders) are imported only by tests;
// - nothing imports preact/compat: once loaded it changes how every field of the page is heard
//   (onChange of a text field becomes onInput), so components/memo.ts stands in for its memo.
import { readdirSync, readFileSync } from 'node:fs';
import { join, posix } from 'node:path';

/** Page-relative path (such as "views/meetings/list.tsx") → source text. */
export type Sources = ReadonlyMap<string, string>;

const SPECIFIER =
  /\b(?:import|export)\s[^'"`;]*?\bfrom\s*['"]([^'"]+)['"]|\bimport\s*['"]([^'"]+)['"]|\bimport\s*\(\s*['"]([^'"]+)['"]\s*\)|\bvi\.mock\(\s*['"]([^'"]+)['"]/g;
const EXTENSIONS = ['', '.ts', '.tsx', '/index.ts', '/index.tsx'];

const specifiers = (source: string) => Array.from(source.matchAll(SPECIFIER), (m) => m[1] ?? m[2] ?? m[3] ?? m[4]);

/** The page-relative files a module imports by relative path (packages are not followed). */
export function importsOf(file: string, source: string, sources: Sources): string[] {
  const out: string[] = [];
  for (const specifier of specifiers(source)) {
    if (!specifier.startsWith('.')) continue;
    const base = posix.normalize(posix.join(posix.dirname(file), specifier));
    const target = EXTENSIONS.map((ext) => base + ext).find((candidate) => sources.has(candidate));
    out.push(target ?? base);
  }
  return out;
}

const isTest = (file: string) => /\.test\.tsx?$/.test(file);
const isFixture = (file: string) =>
  file.startsWith('test-support/') || /^(frame|views\/.+)\/test-support\.tsx?$/.test(file);
const domainOf = (file: string) => /^views\/([^/]+)\//.exec(file)?.[1];
const top = (file: string) => file.split('/')[0];

/** Why `file` may not import `target`, or undefined when it may. */
export function refusal(file: string, target: string): string | undefined {
  const from = domainOf(file);
  const to = domainOf(target);
  if (from !== undefined && to !== undefined && from !== to) return "another domain's files";
  if (top(target) === 'frame' && top(file) !== 'frame' && file !== 'main.tsx' && target !== 'frame/format.ts') {
    return 'the frame (only the entry point may; anyone may use frame/format.ts)';
  }
  if (top(file) === 'client' && top(target) !== 'client' && !(isTest(file) && isFixture(target))) {
    return 'something above the client';
  }
  if (
    top(file) === 'components' &&
    (top(target) === 'views' || (top(target) === 'frame' && target !== 'frame/format.ts'))
  ) {
    return 'a view or the frame from a shared component';
  }
  if (isFixture(target) && !isTest(file) && !isFixture(file)) return 'a test fixture outside the tests';
  return undefined;
}

/** One line per forbidden import: "file → target: rule". */
export function violations(sources: Sources): string[] {
  const out: string[] = [];
  for (const [file, source] of sources) {
    if (specifiers(source).includes('preact/compat'))
      out.push(`${file} → preact/compat: imports what changes every field's events`);
    for (const target of importsOf(file, source, sources)) {
      const why = refusal(file, target);
      if (why !== undefined) out.push(`${file} → ${target}: imports ${why}`);
    }
  }
  return out;
}

const SKIPPED = new Set(['node_modules', 'dist', 'e2e', '.vite']);

/** Every .ts and .tsx file of the page under `root`. */
export function readSources(root: string): Map<string, string> {
  const sources = new Map<string, string>();
  const walk = (dir: string) => {
    for (const entry of readdirSync(join(root, dir), { withFileTypes: true })) {
      const path = dir === '' ? entry.name : `${dir}/${entry.name}`;
      if (entry.isDirectory()) {
        if (!SKIPPED.has(entry.name)) walk(path);
      } else if (/\.tsx?$/.test(entry.name) && !entry.name.endsWith('.d.ts')) {
        sources.set(path, readFileSync(join(root, path), 'utf8'));
      }
    }
  };
  walk('');
  return sources;
}
