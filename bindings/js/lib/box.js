// bakeBox() and version(): the library's other two functions.
import { real } from './arrays.js';
import { exportsOrThrow, layout } from './module.js';

/** Box summary of an axis-aligned box of full extents width, height and depth. */
export function bakeBox(width, height, depth) {
  const wasm = exportsOrThrow();
  const args = [real('width', width), real('height', height), real('depth', depth)];
  const [infoAt] = layout(wasm, [32]);
  // The stale bytes of an earlier call must not show through if the library skipped a field.
  new Uint8Array(wasm.memory.buffer, infoAt, 32).fill(0);
  wasm.kel_bake_box(infoAt, ...args);
  const counts = new Int32Array(wasm.memory.buffer, infoAt, 2);
  const bounds = new Float32Array(wasm.memory.buffer, infoAt + 8, 6);
  return {
    vertexCount: counts[0],
    triangleCount: counts[1],
    boundsMin: [bounds[0], bounds[1], bounds[2]],
    boundsMax: [bounds[3], bounds[4], bounds[5]],
  };
}

/** The library's version text, e.g. "0.1.0". */
export function version() {
  const wasm = exportsOrThrow();
  const bytes = new Uint8Array(wasm.memory.buffer);
  let end = wasm.kel_version();
  const start = end;
  while (bytes[end] !== 0) ++end;
  return new TextDecoder('ascii').decode(bytes.subarray(start, end));
}
