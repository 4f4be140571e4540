// The lengths a glTF file claims, checked as mellarin-render checks them before its reader
// takes the file: each buffer's against the bytes behind it, each view inside its buffer, each
// accessor inside its view. A claim past the bytes is refused in the program's words, where the
// loader would otherwise fail on a typed array of the wrong length, a failure the viewer would
// take for want of memory.
import { ModelError } from './model-error.js';

const COMPONENT_BYTES = { 5120: 1, 5121: 1, 5122: 2, 5123: 2, 5125: 4, 5126: 4 };
const COMPONENTS = { SCALAR: 1, VEC2: 2, VEC3: 3, VEC4: 4, MAT2: 4, MAT3: 9, MAT4: 16 };

// A count or offset as the file gives it; anything but a whole number counts as 0.
const whole = (value) => (Number.isInteger(value) && value >= 0 ? value : 0);
const entries = (list) => (Array.isArray(list) ? list : []);

function refuse(what, claimed, held) {
  throw new ModelError(`the file claims ${what} of ${claimed} bytes but has ${held}`);
}

/**
 * Refuses (ModelError) a glTF 2 document `json` whose buffers claim more than `held[k]`, the
 * bytes behind buffer k, or whose views or accessors reach past what holds them.
 */
export function checkGltfLengths(json, held) {
  const bufferBytes = entries(json.buffers).map((buffer, k) => {
    const claimed = whole(buffer?.byteLength);
    if (claimed > held[k]) refuse(`buffer ${k}`, claimed, held[k]);
    return claimed;
  });
  const views = entries(json.bufferViews);
  const viewBytes = views.map((view, k) => {
    const length = whole(view?.byteLength);
    const end = whole(view?.byteOffset) + length;
    const has = bufferBytes[view?.buffer] ?? 0;
    if (end > has) refuse(`buffer view ${k}`, end, has);
    return length;
  });
  entries(json.accessors).forEach((accessor, k) => {
    const count = whole(accessor?.count);
    const element = (COMPONENT_BYTES[accessor?.componentType] ?? 0) * (COMPONENTS[accessor?.type] ?? 0);
    const view = accessor?.bufferView;
    // Accessors the loader cannot size, and those without data of their own, are its business.
    if (element === 0 || count === 0 || !Number.isInteger(view) || view < 0 || view >= views.length) return;
    const stride = whole(views[view]?.byteStride) || element;
    const end = whole(accessor.byteOffset) + stride * (count - 1) + element;
    if (end > viewBytes[view]) refuse(`accessor ${k}`, end, viewBytes[view]);
  });
}
