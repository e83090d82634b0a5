// @vitest-environment node
// The lint configuration reaches the page's code: a slip of the hooks rules in a view is an error,
// while the browser journeys' fixtures (named use…) are not taken for hooks.
import { ESLint } from 'eslint';
import { fileURLToPath } from 'node:url';
import { beforeAll, describe, expect, it } from 'vitest';

const PAGE = fileURLToPath(new URL('..', import.meta.url));
const eslint = new ESLint({ cwd: PAGE });

async function problems(file: string, code: string): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath: `${PAGE}${file}` });
  return result.messages.map((m) => `${m.severity === 2 ? 'error' : 'warning'} ${m.ruleId}`);
}

const VIEW = `import { useEffect, useState } from 'preact/hooks';
export function View({ id, open }: { id: string; open: boolean }) {
  const [text, setText] = useState('');
  useEffect(() => setText(id), []);
  if (open) useState(0);
  return <p>{text}</p>;
}
`;

describe('lint configuration', () => {
  // The first lint loads the configuration, its plugins and the TypeScript parser: a second or
  // more on a busy machine, so it is done once here rather than inside the first test's time.
  beforeAll(() => problems('views/a/view.tsx', ''), 60_000);

  it.each(['views/a/view.tsx', 'components/part.tsx', 'frame/app.tsx'])('finds the hooks slips in %s', async (file) => {
    expect(await problems(file, VIEW)).toEqual([
      'error react-hooks/exhaustive-deps',
      'error react-hooks/rules-of-hooks',
    ]);
  });

  it('takes a journey fixture for what it is', async () => {
    const journey = "import { useJourney } from './harness/fixture';\nexport const journey = useJourney();\n";
    expect(await problems('e2e/a.e2e.ts', journey)).toEqual([]);
  });
});
