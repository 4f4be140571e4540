// What mellarin.wasm asks of its host and offers it: no imports at all (so any engine, page or
// worker can instantiate it without a WASI layer), and only the library's three functions plus
// the memory and the start of the host's region.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { test } from 'node:test';

import { load, version } from '../lib/index.js';

const bytes = await readFile(new URL('../lib/mellarin.wasm', import.meta.url));

test('the module imports nothing and exports the library\'s functions, its memory and __heap_base', () => {
  const module = new WebAssembly.Module(bytes);
  assert.deepEqual(WebAssembly.Module.imports(module), []);
  const exports = WebAssembly.Module.exports(module).map(({ name, kind }) => `${kind} ${name}`).sort();
  assert.deepEqual(exports, ['function kel_bake_box', 'function kel_render_mesh_rgba', 'function kel_version',
    'global __heap_base', 'memory memory']);
});

test('load() takes the module as bytes or compiled, as well as from beside the package', async () => {
  await load(new WebAssembly.Module(bytes));
  assert.equal(version(), '0.1.0');
});
