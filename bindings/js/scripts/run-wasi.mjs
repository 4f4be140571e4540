// Runs a WASI command (wasm32-wasi program) under Node and exits with its status:
//   node run-wasi.mjs PROGRAM.wasm [ARGS...]
// Every argument naming an existing directory is made reachable to the program under the same
// path, so e.g. "--dump DIR" works as it does natively.
import { statSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { resolve } from 'node:path';
import process from 'node:process';
import { WASI } from 'node:wasi';

const [program, ...args] = process.argv.slice(2);
if (!program) {
  console.error('usage: node run-wasi.mjs PROGRAM.wasm [ARGS...]');
  process.exit(2);
}
const preopens = {};
for (const arg of args) {
  try {
    if (statSync(arg).isDirectory()) preopens[arg] = resolve(arg);
  } catch {
    // not a path
  }
}
const wasi = new WASI({ version: 'preview1', args: [program, ...args], env: {}, preopens, returnOnExit: true });
const module = await WebAssembly.compile(await readFile(program));
const instance = await WebAssembly.instantiate(module, wasi.getImportObject());
process.exitCode = wasi.start(instance);
