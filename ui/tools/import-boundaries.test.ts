// @vitest-environment node
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { importsOf, readSources, violations } from './import-boundaries';

const PAGE = fileURLToPath(new URL('..', import.meta.url));

function tree(files: Record<string, string>) {
  return new Map(Object.entries(files));
}

describe('import boundaries', () => {
  it('hold for the page as it is', () => {
    const sources = readSources(PAGE);
    expect(sources.has('frame/routes.tsx')).toBe(true);
    expect(violations(sources)).toEqual([]);
  });

  it('reads every form of import, resolved to the file it names', () => {
    const sources = tree({
      'views/a/view.tsx': [
        "import { x } from './rules';",
        'import {\n  y,\n  z,\n} from "../../client/records";',
        "import '../../frame/theme.css';",
        "export { w } from './rules';",
        "const later = () => import('../b');",
        "import { h } from 'preact';",
      ].join('\n'),
      'views/a/rules.ts': '',
      'client/records.ts': '',
      'views/b/index.ts': '',
    });
    expect(importsOf('views/a/view.tsx', sources.get('views/a/view.tsx')!, sources)).toEqual([
      'views/a/rules.ts',
      'client/records.ts',
      'frame/theme.css',
      'views/a/rules.ts',
      'views/b/index.ts',
    ]);
  });

  it.each<[string, string, string, boolean]>([
    ['a view imports its own domain', 'views/a/list.tsx', './card', true],
    ["a view imports another domain's view", 'views/a/list.tsx', '../b/card', false],
    ["a view imports another domain's index", 'views/a/api.ts', '../b', false],
    ["a domain reads another domain's records", 'views/a/list.tsx', '../b/types', false],
    ["a domain's folder reads another domain's records", 'views/a/part/list.tsx', '../../b/types', false],
    ["a domain test mocks another domain's operations", 'views/a/list.test.tsx', '../b/api', false],
    ['a domain reads the shared records', 'views/a/part/list.tsx', '../../../client/records', true],
    ['the entry point imports the frame', 'main.tsx', './frame/app', true],
    ['a view imports the frame', 'views/a/list.tsx', '../../frame/sidebar', false],
    ['a view imports the formatting helpers', 'views/a/list.tsx', '../../frame/format', true],
    ['the frame imports a view', 'frame/routes.tsx', '../views/a/list', true],
    ['the client imports the store', 'client/api.ts', '../store/app-store', false],
    ['the client imports the formatting helpers', 'client/api.ts', '../frame/format', false],
    ['a client test imports the fake server', 'client/api.test.ts', '../test-support/fake-server', true],
    ['a shared component imports a view', 'components/list.tsx', '../views/a/card', false],
    ['a shared component imports the formatting helpers', 'components/list.tsx', '../frame/format', true],
    ['page code imports a test fixture', 'views/a/list.tsx', '../../test-support/render', false],
    ["page code imports a domain's fixtures", 'views/a/list.tsx', './test-support', false],
    ['a view test imports the fixtures', 'views/a/list.test.tsx', '../../test-support/render', true],
    ["a domain's fixtures use the shared ones", 'views/a/test-support.tsx', '../../test-support/render', true],
    ["a domain folder's fixtures use the domain's", 'views/a/part/test-support.ts', '../test-support', true],
    ["page code imports a domain folder's fixtures", 'views/a/list.tsx', './part/test-support', false],
    ['a view imports preact', 'views/a/list.tsx', 'preact/hooks', true],
    ['a view imports preact/compat', 'views/a/list.tsx', 'preact/compat', false],
  ])('%s: allowed %s', (_case, file, specifier, allowed) => {
    const sources = tree({
      'views/a/card.tsx': '',
      'views/b/card.tsx': '',
      'views/b/index.ts': '',
      'views/b/types.ts': '',
      'views/b/api.ts': '',
      'views/a/part/list.tsx': '',
      'client/records.ts': '',
      'views/a/list.tsx': '',
      'views/a/test-support.tsx': '',
      'views/a/part/test-support.ts': '',
      'frame/app.tsx': '',
      'frame/sidebar.tsx': '',
      'frame/format.ts': '',
      'store/app-store.ts': '',
      'test-support/render.tsx': '',
      'test-support/fake-server.ts': '',
      [file]: `import { thing } from '${specifier}';`,
    });
    expect(violations(sources)).toHaveLength(allowed ? 0 : 1);
  });
});
