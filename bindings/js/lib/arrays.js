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

// The most values one array can hold and still fit the module's 4 GiB memory as 32-bit
// numbers. A length above it is refused before any element is read, so an array-like object
// whose length is far larger than what it holds (a Proxy, say) fails at once, not after
// billions of reads.
export const MAX_VALUES = 2 ** 30;

function checkLength(name, length) {
  if (!Number.isSafeInteger(length) || length < 0) {
    throw new TypeError(`${name}: its length is not a count (${length})`);
  }
  if (length > MAX_VALUES) {
    throw new RangeError(`${name}: ${length} values do not fit the module's 4 GiB memory ` +
      `(at most ${MAX_VALUES})`);
  }
}

const isRow = (x) => Array.isArray(x) || isTypedArray(x);

function stray(name, value, at, element, among) {
  // A hole reads as undefined; say which it is, since the caller never wrote undefined there.
  const what = element === undefined && !(at in value) ? 'a hole' : describe(element);
  return new TypeError(`${name}: ${among ? 'mixes numbers with' : 'holds'} ${what} at [${at}]; ` +
    'expected numbers or rows of three numbers');
}

// A typed array filled in order up to a length known in advance, allocated as it fills (doubling),
// so that a length the array does not live up to costs no more memory than what it holds.
class Growing {
  constructor(Type, length) {
    this.Type = Type;
    this.length = length;
    this.array = new Type(Math.min(length, 1 << 16));
    this.at = 0;
  }

  push(x) {
    if (this.at === this.array.length) {
      const bigger = new this.Type(Math.min(this.length, 2 * this.array.length));
      bigger.set(this.array);
      this.array = bigger;
    }
    this.array[this.at++] = x;
  }

  done() {
    return this.array;
  }
}

// The numbers of a plain array (numbers, or rows of exactly three numbers), read once each into
// a typed array of the given type, every element checked as it is read: a hole or anything but
// a number stops the read there, as does a number `check` (if given) refuses.
function plainValues(name, value, Type, check = null) {
  if (!Array.isArray(value)) {
    throw new TypeError(`${name}: expected an array or a typed array of numbers, got ${describe(value)}`);
  }
  const length = value.length;
  checkLength(name, length);
  if (length === 0) return new Type(0);
  const first = value[0];
  if (typeof first === 'number') {
    const out = new Growing(Type, length);
    for (let i = 0; i < length; ++i) {
      const x = i === 0 ? first : value[i];
      if (typeof x !== 'number') {
        if (isRow(x)) throw new TypeError(`${name}: mixes numbers with rows at [${i}]; expected numbers or rows of three numbers`);
        throw stray(name, value, i, x, true);
      }
      if (check !== null) check(x);
      out.push(x);
    }
    return out.done();
  }
  checkLength(name, 3 * length);
  const out = new Growing(Type, 3 * length);
  for (let i = 0; i < length; ++i) {
    const row = i === 0 ? first : value[i];
    if (!isRow(row)) {
      if (typeof row === 'number') throw new TypeError(`${name}: mixes numbers with rows at [${i}]; expected numbers or rows of three numbers`);
      throw stray(name, value, i, row, false);
    }
    if (row.length !== 3) {
      throw new RangeError(`${name}: every row must hold three numbers, got a row of ${row.length}`);
    }
    for (let k = 0; k < 3; ++k) {
      const x = row[k];
      if (typeof x !== 'number') {
        throw new TypeError(`${name}: holds ${x === undefined && !(k in row) ? 'a hole' : describe(x)} in row [${i}], not a number`);
      }
      if (check !== null) check(x);
      out.push(x);
    }
  }
  return out.done();
}

/** Mesh attribute (positions, normals, colours) as a Float32Array; absent or empty gives null. */
export function floats(name, value) {
  if (value === undefined || value === null) return null;
  let result;
  if (value instanceof Float32Array) {
    result = value;
  } else if (isTypedArray(value)) {
    if (isBigIntArray(value)) throw new TypeError(`${name}: expected numbers, got ${describe(value)}`);
    checkLength(name, value.length);
    result = Float32Array.from(value);
  } else {
    result = plainValues(name, value, Float32Array);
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
    const check = (x) => {
      if (!Number.isInteger(x)) throw new RangeError(`${name}: indices must be whole numbers, got ${x}`);
      if (x < 0 || x > UINT32_MAX) {
        throw new RangeError(`${name}: indices must lie in 0..${UINT32_MAX}, got ${x}`);
      }
    };
    if (isTypedArray(value)) {
      if (isBigIntArray(value)) throw new TypeError(`${name}: expected numbers, got ${describe(value)}`);
      for (const x of value) check(x);
      result = Uint32Array.from(value);
    } else {
      result = plainValues(name, value, Uint32Array, check);
    }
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
