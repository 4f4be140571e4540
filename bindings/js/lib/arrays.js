// Turning user data into the flat Float32Array / Uint32Array the library reads, with the checks
// of the Python binding: every array handed over covers the count passed with it, and every
// count fits the library's int32. Float32Array and Uint32Array are used as they are; other
// typed arrays and plain arrays (flat, or rows of three) are converted once.

export const INT32_MAX = 2 ** 31 - 1;
export const UINT32_MAX = 2 ** 32 - 1;

const isTypedArray = (value) => ArrayBuffer.isView(value) && !(value instanceof DataView);
const isBigIntArray = (value) => value instanceof BigInt64Array || value instanceof BigUint64Array;

function checkCount(name, count) {
  if (count > INT32_MAX) {
    throw new RangeError(`${name}: ${count} values is more than the library can take (${INT32_MAX})`);
  }
}

function checkMultipleOfThree(name, count) {
  if (count % 3 !== 0) {
    throw new RangeError(`${name}: expected a flat sequence whose length is a multiple of 3 or rows ` +
      `of three, got ${count} values`);
  }
}

function describe(value) {
  if (value === null) return 'null';
  if (Array.isArray(value)) return 'array';
  if (typeof value === 'object') return value.constructor?.name ?? 'object';
  return typeof value;
}

// Flat list of numbers from a plain array: numbers, or rows of exactly three numbers.
function plainValues(name, value) {
  if (!Array.isArray(value)) {
    throw new TypeError(`${name}: expected an array or a typed array of numbers, got ${describe(value)}`);
  }
  if (value.every((x) => typeof x === 'number')) return value;
  const isRow = (x) => Array.isArray(x) || isTypedArray(x);
  const stray = value.findIndex((x) => typeof x !== 'number' && !isRow(x));
  if (stray >= 0 || !value.every(isRow)) {
    const at = stray >= 0 ? stray : value.findIndex((x) => !isRow(x));
    const kind = value.some((x) => typeof x === 'number') ? 'mixes numbers with ' : 'holds ';
    const what = stray >= 0 ? describe(value[stray]) : 'rows';
    throw new TypeError(`${name}: ${kind}${what} at [${at}]; expected numbers or rows of three numbers`);
  }
  const flat = [];
  for (const row of value) {
    if (row.length !== 3) {
      throw new RangeError(`${name}: every row must hold three numbers, got a row of ${row.length}`);
    }
    for (const x of row) {
      if (typeof x !== 'number') throw new TypeError(`${name}: holds ${describe(x)}, not a number`);
      flat.push(x);
    }
  }
  return flat;
}

/** Mesh attribute (positions, normals, colours) as a Float32Array; absent or empty gives null. */
export function floats(name, value) {
  if (value === undefined || value === null) return null;
  let result;
  if (value instanceof Float32Array) {
    result = value;
  } else if (isTypedArray(value)) {
    if (isBigIntArray(value)) throw new TypeError(`${name}: expected numbers, got ${describe(value)}`);
    result = Float32Array.from(value);
  } else {
    result = Float32Array.from(plainValues(name, value));
  }
  checkMultipleOfThree(name, result.length);
  checkCount(name, result.length);
  return result.length === 0 ? null : result;
}

/** Index list as a Uint32Array; values must be whole numbers in 0..2**32-1. */
export function indices(name, value) {
  if (value === undefined || value === null) return null;
  let result;
  if (value instanceof Uint32Array) {
    result = value;
  } else {
    let values;
    if (isTypedArray(value)) {
      if (isBigIntArray(value)) throw new TypeError(`${name}: expected numbers, got ${describe(value)}`);
      values = value;
    } else {
      values = plainValues(name, value);
    }
    for (const x of values) {
      if (!Number.isInteger(x)) throw new RangeError(`${name}: indices must be whole numbers, got ${x}`);
      if (x < 0 || x > UINT32_MAX) {
        throw new RangeError(`${name}: indices must lie in 0..${UINT32_MAX}, got ${x}`);
      }
    }
    result = Uint32Array.from(values);
  }
  checkMultipleOfThree(name, result.length);
  checkCount(name, result.length);
  return result.length === 0 ? null : result;
}

/** 0, 1, ..., count-1: every three consecutive vertices form a triangle. */
export function consecutiveIndices(count) {
  checkCount('indices', count);
  const result = new Uint32Array(count);
  for (let i = 0; i < count; ++i) result[i] = i;
  return result;
}

export function real(name, value) {
  if (typeof value !== 'number') throw new TypeError(`${name}: expected a number, got ${describe(value)}`);
  return value;
}

/** Three numbers (array or typed array). */
export function vec3(name, value) {
  if (!Array.isArray(value) && !(isTypedArray(value) && !isBigIntArray(value))) {
    throw new TypeError(`${name}: expected three numbers, got ${describe(value)}`);
  }
  if (value.length !== 3) throw new RangeError(`${name}: expected three numbers, got ${value.length}`);
  return [real(name, value[0]), real(name, value[1]), real(name, value[2])];
}

/** Width and height: integers of at least 1 whose RGBA buffer the library can address. */
export function imageSize(width, height) {
  for (const [label, n] of [['width', width], ['height', height]]) {
    if (typeof n !== 'number' || !Number.isInteger(n)) {
      throw new TypeError(`${label}: must be an integer, got ${typeof n === 'number' ? n : describe(n)}`);
    }
    if (n < 1) throw new RangeError(`${label}: must be at least 1, got ${n}`);
  }
  if (width * height * 4 > INT32_MAX) {
    throw new RangeError(`size: a ${width} x ${height} RGBA image needs ${width * height * 4} bytes, ` +
      `more than the library can address (${INT32_MAX})`);
  }
  return [width, height];
}

/** Rejects option names the call does not know, so a misspelt option is not silently ignored. */
export function checkOptionNames(what, options, known) {
  if (options === null || typeof options !== 'object' || Array.isArray(options)) {
    throw new TypeError(`${what}: expected an options object, got ${describe(options)}`);
  }
  for (const key of Object.keys(options)) {
    if (!known.includes(key)) {
      throw new TypeError(`${what}: unknown option ${JSON.stringify(key)}; known: ${known.join(', ')}`);
    }
  }
}
