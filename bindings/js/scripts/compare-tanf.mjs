// Compares the single-precision tangent of two maths libraries input by input: the native
// build of tanf_sweep.c (glibc) and its WebAssembly build (wasi-libc, run under Node).
//   node compare-tanf.mjs NATIVE_SWEEP WASM_SWEEP [FIRST LAST] [--jobs N] [--detail N]
//   node compare-tanf.mjs NATIVE_SWEEP WASM_SWEEP --fovs
// With --fovs, the fields of view 0.1, 0.2, ... 179.9 degrees whose camera tangent differs.
// FIRST and LAST are float bit patterns in hex; the default range is every non-negative float
// from +0 to +infinity, which is every argument the library's camera can pass (half of a
// positive field of view in radians). Blocks whose hashes differ are swept again value by
// value (the first DETAIL of them, default 4, with --detail DETAIL) and the differing inputs are
// printed with both results. Exit status 1 when any differ.
import { spawn } from 'node:child_process';
import { closeSync, mkdtempSync, openSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import process from 'node:process';

const args = process.argv.slice(2);
function option(name, fallback) {
  const at = args.indexOf(name);
  if (at < 0) return fallback;
  const value = Number(args[at + 1]);
  args.splice(at, 2);
  return value;
}
const fovsAt = args.indexOf('--fovs');
if (fovsAt >= 0) args.splice(fovsAt, 1);
const jobs = option('--jobs', 4);
const detail = option('--detail', 4);
const [native, wasm, firstHex = '00000000', lastHex = '7f800000'] = args;
if (!native || !wasm || !(jobs >= 1)) {
  console.error('usage: node compare-tanf.mjs NATIVE_SWEEP WASM_SWEEP [FIRST LAST] [--jobs N]');
  process.exit(2);
}
const runner = fileURLToPath(new URL('./run-wasi.mjs', import.meta.url));

// Output goes through a file, not a pipe: Node's WASI writes a program's stdout synchronously,
// and a full non-blocking pipe would make it drop lines.
const scratch = mkdtempSync(join(tmpdir(), 'mellarin-tanf-'));
process.on('exit', () => rmSync(scratch, { recursive: true, force: true }));
let runs = 0;
function run(command, commandArgs) {
  const path = join(scratch, `${runs++}.txt`);
  const fd = openSync(path, 'w');
  return new Promise((resolvePromise, reject) => {
    const child = spawn(command, commandArgs, { stdio: ['ignore', fd, 'inherit'] });
    closeSync(fd);
    child.on('error', reject);
    child.on('close', (code) => {
      if (code !== 0) reject(new Error(`${command} ${commandArgs.join(' ')} exited with ${code}`));
      else {
        const text = readFileSync(path, 'latin1');
        rmSync(path);
        resolvePromise(text);
      }
    });
  });
}
const sweepNative = (...sweepArgs) => run(native, sweepArgs);
const sweepWasm = (...sweepArgs) => run(process.execPath, ['--no-warnings', runner, wasm, ...sweepArgs]);

const lines = (text) => text.split('\n').filter(Boolean);
if (fovsAt >= 0) {
  const [x, y] = await Promise.all([sweepNative('fovs'), sweepWasm('fovs')]);
  const left = lines(x);
  const right = lines(y);
  const differing = left.filter((line, i) => line !== right[i]).map((line) => line.split(' ')[0]);
  console.log(`tanf of the camera: ${differing.length} of ${left.length} fields of view (0.1 to 179.9 ` +
    `degrees in steps of 0.1) differ${differing.length ? `: ${differing.join(' ')}` : ''}`);
  process.exit(differing.length === 0 ? 0 : 1);
}

const hex = (n) => n.toString(16).padStart(8, '0');
const first = parseInt(firstHex, 16);
const last = parseInt(lastHex, 16);
// Slices on block boundaries (65536 inputs), so both sides hash the same blocks.
const sliceSize = Math.max(65536, Math.ceil((last - first + 1) / (jobs * 8) / 65536) * 65536);
const slices = [];
for (let a = first; a <= last; a += sliceSize) slices.push([a, Math.min(last, a + sliceSize - 1)]);

async function pool(items, worker) {
  const results = new Array(items.length);
  let next = 0;
  async function lane() {
    while (next < items.length) {
      const i = next++;
      results[i] = await worker(items[i]);
    }
  }
  await Promise.all(Array.from({ length: Math.min(jobs, items.length) }, lane));
  return results;
}

const differingBlocks = (await pool(slices, async ([a, b]) => {
  const [x, y] = await Promise.all([sweepNative('hash', hex(a), hex(b)), sweepWasm('hash', hex(a), hex(b))]);
  const left = lines(x);
  const right = lines(y);
  if (left.length !== right.length) throw new Error(`block counts differ in ${hex(a)}..${hex(b)}`);
  return left.filter((line, i) => line !== right[i]).map((line) => parseInt(line.split(' ')[0], 16));
})).flat();

const asFloat = (bits) => new Float32Array(new Uint32Array([bits]).buffer)[0];
const differences = [];
let detailedInputs = 0;
for (const start of differingBlocks.slice(0, detail)) {
  const end = hex(Math.min(last, start + 65535));
  const [x, y] = await Promise.all([sweepNative('values', hex(start), end), sweepWasm('values', hex(start), end)]);
  const left = lines(x);
  const right = lines(y);
  detailedInputs += left.length;
  left.forEach((line, i) => {
    if (line !== right[i]) {
      const [input, glibc] = line.split(' ');
      differences.push([input, glibc, right[i].split(' ')[1]]);
    }
  });
}

const total = last - first + 1;
const blocks = Math.ceil(total / 65536);
console.log(`tanf: ${total} inputs ${hex(first)}..${hex(last)}: ${differingBlocks.length} of ${blocks} ` +
  'blocks of 65536 differ');
if (differingBlocks.length > 0) {
  console.log(`  in the first ${Math.min(detail, differingBlocks.length)} differing blocks ` +
    `${differences.length} of ${detailedInputs} inputs differ:`);
}
for (const [input, glibc, wasi] of differences.slice(0, 50)) {
  const x = asFloat(parseInt(input, 16));
  const g = asFloat(parseInt(glibc, 16));
  const w = asFloat(parseInt(wasi, 16));
  console.log(`  tanf(${x} = 0x${input}): glibc ${g} (0x${glibc}), wasi-libc ${w} (0x${wasi}); ` +
    `tan in double ${Math.tan(x)}`);
}
if (differences.length > 50) console.log(`  ... and ${differences.length - 50} more`);
process.exitCode = differingBlocks.length === 0 ? 0 : 1;
