// The TypeScript declarations: a usage file must compile under --strict (and its marked misuses
// must fail to), so the declarations and the README's calls agree.
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const require = createRequire(import.meta.url);

test('the declarations type-check the documented calls', () => {
  const tsc = join(dirname(require.resolve('typescript/package.json')), 'bin', 'tsc');
  execFileSync(process.execPath, [tsc, '--noEmit', '--strict', '--target', 'es2022', '--module', 'nodenext',
    '--moduleResolution', 'nodenext', '--lib', 'es2022,dom', fileURLToPath(new URL('./types/usage.ts', import.meta.url))],
  { stdio: 'inherit', timeout: 120_000 });
});
