// Loading the library's module and calling its three functions with arrays placed in its memory.
//
// The module imports nothing and exports its memory, __heap_base and the three library
// functions. Everything from __heap_base up is the host's: each call lays out its arguments
// there (growing the memory when they need more room) and copies the results out before
// returning, so no call leaves anything behind and nothing needs freeing. Records returned by
// value come back through a pointer passed first (the WebAssembly C ABI), so
// kel_render_mesh_rgba takes twelve arguments and kel_bake_box four.
//
// A WebAssembly memory only grows. After a call that needed more than KEEP_MEMORY_BYTES the
// instance is dropped and a new one made from the compiled module (a millisecond or so), so one
// huge picture or mesh does not keep its memory for the life of the page or process.

import { loadPreparation } from './model/preparation-module.js';

// Two builds of the same library, giving the same bytes: mellarin_simd128.wasm runs its lanes
// in SIMD128 vectors (several times faster), mellarin.wasm for engines without SIMD. The
// choice is made by validating a function that splats a byte into a v128.
const SIMD_PROBE = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0,
  10, 8, 1, 6, 0, 65, 0, 253, 15, 11]);

/** Whether this engine runs WebAssembly SIMD128 code (and so loads mellarin_simd128.wasm). */
export const SIMD128 = WebAssembly.validate(SIMD_PROBE);

const WASM_URL = new URL(SIMD128 ? './mellarin_simd128.wasm' : './mellarin.wasm', import.meta.url);
const PAGE = 65536;
// wasm32 addresses 4 GiB; the engine may refuse to grow that far, which grow() reports.
const ADDRESS_SPACE = 2 ** 32;

/** Memory kept between calls; a call that grows the memory beyond it gets a fresh instance after. */
export const KEEP_MEMORY_BYTES = 128 * 2 ** 20;

let compiled = null;
let exportsOnce = null;
let loading = null;

async function wasmBytesInNode(url) {
  const { readFile } = await import('node:fs/promises');
  return readFile(url);
}

// The compiled module and its first instance.
async function instantiate(source) {
  if (source instanceof WebAssembly.Module) return { module: source, instance: await WebAssembly.instantiate(source, {}) };
  if (source !== undefined && !(source instanceof URL) && typeof source !== 'string') {
    return WebAssembly.instantiate(source, {});
  }
  const url = source === undefined ? WASM_URL : new URL(source, import.meta.url);
  const isNode = typeof process !== 'undefined' && process.versions?.node !== undefined;
  if (url.protocol === 'file:' && isNode) {
    return WebAssembly.instantiate(await wasmBytesInNode(url), {});
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`mellarin: cannot fetch ${url}: ${response.status} ${response.statusText}`);
  if (typeof WebAssembly.instantiateStreaming === 'function' &&
      response.headers.get('content-type')?.startsWith('application/wasm')) {
    return WebAssembly.instantiateStreaming(response, {});
  }
  return WebAssembly.instantiate(await response.arrayBuffer(), {});
}

/**
 * Loads and instantiates the module (once; later calls return the same promise). By default
 * mellarin_simd128.wasm (or mellarin.wasm, where the engine has no SIMD128) is taken from beside
 * this file; `source` may instead be a URL, the module's
 * bytes or a compiled WebAssembly.Module.
 */
export function load(source) {
  if (loading === null) {
    // The mesh preparation's module too (readModel, renderModel): one that cannot be loaded
    // fails only the steps that need it, with the reason.
    loading = Promise.all([instantiate(source), loadPreparation().catch(() => undefined)]).then(([{ module, instance }]) => {
      compiled = module;
      exportsOnce = instance.exports;
      return undefined;
    }, (error) => {
      loading = null;
      throw error;
    });
  }
  return loading;
}

export function exportsOrThrow() {
  if (exportsOnce === null) throw new Error('mellarin: call `await load()` before using the library');
  return exportsOnce;
}

/** Bytes of WebAssembly memory the current instance holds. */
export function memoryBytes() {
  return exportsOrThrow().memory.buffer.byteLength;
}

/**
 * Called after every call: when the memory grew beyond KEEP_MEMORY_BYTES, the instance is
 * replaced by a new one, and the old memory is the garbage collector's once nothing refers to
 * it (every result is copied out before this).
 */
export function releaseLargeMemory() {
  if (exportsOnce !== null && exportsOnce.memory.buffer.byteLength > KEEP_MEMORY_BYTES) {
    exportsOnce = new WebAssembly.Instance(compiled, {}).exports;
  }
}

const align = (n, to) => Math.ceil(n / to) * to;

/**
 * Reserves consecutive blocks above __heap_base for one call. `sizes` are byte counts; returns
 * their addresses (16-byte aligned) after growing the memory to hold them all.
 */
export function layout(wasm, sizes) {
  let next = align(wasm.__heap_base.value, 16);
  const addresses = sizes.map((size) => {
    const at = next;
    next = align(next + size, 16);
    return at;
  });
  if (next > ADDRESS_SPACE) {
    throw new RangeError(`mellarin: the call needs ${next} bytes of WebAssembly memory, more than its 4 GiB`);
  }
  const have = wasm.memory.buffer.byteLength;
  if (next > have) {
    try {
      wasm.memory.grow(Math.ceil((next - have) / PAGE));
    } catch (error) {
      throw new RangeError(`mellarin: cannot grow the WebAssembly memory to ${next} bytes (${error.message})`);
    }
  }
  return addresses;
}
