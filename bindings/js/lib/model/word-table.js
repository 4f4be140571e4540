// Numbers for keys of a fixed count of 32-bit words, in order of first appearance: an
// open-addressing hash table over the keys kept in one typed array. The import and the
// normals make millions of such keys (float bit patterns); strings for them would cost more
// than everything else those steps do.
export class WordTable {
  constructor(wordsPerKey) {
    this.n = wordsPerKey;
    this.table = new Int32Array(1 << 12).fill(-1);
    this.keys = new Uint32Array(wordsPerKey << 10);
    this.count = 0;
  }

  hash(words, at) {
    let h = 0x811c9dc5;
    for (let k = 0; k < this.n; ++k) h = Math.imul(h ^ words[at + k], 0x01000193) ^ (h >>> 15);
    return h >>> 0;
  }

  /** The number of the key in words[at .. at + n), a new one (the count so far) if it is new. */
  id(words, at = 0) {
    const { n } = this;
    let mask = this.table.length - 1;
    let slot = this.hash(words, at) & mask;
    for (;;) {
      const id = this.table[slot];
      if (id === -1) break;
      let same = true;
      for (let k = 0; k < n && same; ++k) same = this.keys[n * id + k] === words[at + k];
      if (same) return id;
      slot = (slot + 1) & mask;
    }
    const id = this.count++;
    if (this.keys.length < n * this.count) {
      const keys = new Uint32Array(2 * this.keys.length);
      keys.set(this.keys);
      this.keys = keys;
    }
    for (let k = 0; k < n; ++k) this.keys[n * id + k] = words[at + k];
    this.table[slot] = id;
    if (2 * this.count > this.table.length) {
      this.table = new Int32Array(2 * this.table.length).fill(-1);
      mask = this.table.length - 1;
      for (let j = 0; j < this.count; ++j) {
        let s = this.hash(this.keys, n * j) & mask;
        while (this.table[s] !== -1) s = (s + 1) & mask;
        this.table[s] = j;
      }
    }
    return id;
  }
}
