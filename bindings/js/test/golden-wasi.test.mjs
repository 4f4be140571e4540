// The golden scene set and the arithmetic fingerprints, compiled to wasm32-wasi from the same
// sources as the module (with the module's tangent), must give the committed digests under Node.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const packageDir = fileURLToPath(new URL('..', import.meta.url));
const buildDir = process.env.MELLARIN_WASM_BUILD_DIR ?? join(packageDir, 'build-wasm');
const program = join(buildDir, 'mellarin_golden.wasm');

test('golden digests under WebAssembly', { skip: existsSync(program) ? false : `${program} not built (npm run build)` }, () => {
  const out = execFileSync(process.execPath, ['--no-warnings', join(packageDir, 'scripts', 'run-wasi.mjs'), program],
    { encoding: 'utf8', timeout: 300_000 });
  const summary = out.trim().split('\n').at(-1);
  assert.match(summary, /^golden: \d+ passed, 0 failed$/, out);
});
