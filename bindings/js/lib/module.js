// Loading mellarin.wasm and calling its three functions with arrays placed in its memory.
//
// The module imports nothing and exports its memory, __heap_base and the three library
// functions. Everything from __heap_base up is the host's: each call lays out its arguments
// there (growing the memory when they need more room) and copies the results out before
// returning, so no call leaves anything behind and nothing needs freeing. Records returned by
// value come back through a pointer passed first (the WebAssembly C ABI), so
// kel_render_mesh_rgba takes twelve arguments and kel_bake_box four.

const WASM_URL = new URL('./mellarin.wasm', import.meta.url);
const PAGE = 65536;
// wasm32 addresses 4 GiB; the engine may refuse to grow that far, which grow() reports.
const ADDRESS_SPACE = 2 ** 32;

let exportsOnce = null;
let loading = null;

async function wasmBytesInNode(url) {
  const { readFile } = await import('node:fs/promises');
  return readFile(url);
}

async function instantiate(source) {
  if (source instanceof WebAssembly.Module) return WebAssembly.instantiate(source, {});
  if (source !== undefined && !(source instanceof URL) && typeof source !== 'string') {
    return (await WebAssembly.instantiate(source, {})).instance;
  }
  const url = source === undefined ? WASM_URL : new URL(source, import.meta.url);
  const isNode = typeof process !== 'undefined' && process.versions?.node !== undefined;
  if (url.protocol === 'file:' && isNode) {
    return (await WebAssembly.instantiate(await wasmBytesInNode(url), {})).instance;
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`mellarin: cannot fetch ${url}: ${response.status} ${response.statusText}`);
  if (typeof WebAssembly.instantiateStreaming === 'function' &&
      response.headers.get('content-type')?.startsWith('application/wasm')) {
    return (await WebAssembly.instantiateStreaming(response, {})).instance;
  }
  return (await WebAssembly.instantiate(await response.arrayBuffer(), {})).instance;
}

/**
 * Loads and instantiates the module (once; later calls return the same promise). By default
 * mellarin.wasm is taken from beside this file; `source` may instead be a URL, the module's
 * bytes or a compiled WebAssembly.Module.
 */
export function load(source) {
  if (loading === null) {
    loading = instantiate(source).then((instance) => {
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
