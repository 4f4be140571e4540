// Numbers for keys of a fixed count of 32-bit words, in order of first appearance: an
// open-addressing hash table over the keys kept in one typed array, each slot holding the
// key's number and its hash (so that most probes end without comparing words). The import and
// the normals make millions of such keys (float bit patterns); strings for them would cost
// more than everything else those steps do.
export class WordTable {
  constructor(wordsPerKey) {
    this.n = wordsPerKey;
    this.ids = new Int32Array(1 << 12).fill(-1);
    this.hashes = new Uint32Array(1 << 12);
    this.keys = new Uint32Array(wordsPerKey << 10);
    this.count = 0;
  }

  hash(words, at) {
    let h = 0x9e3779b9;
    for (let k = 0; k < this.n; ++k) {
      h = Math.imul(h ^ words[at + k], 0x85ebca6b);
      h ^= h >>> 13;
    }
    h = Math.imul(h ^ (h >>> 16), 0x7feb352d);
    return (h ^ (h >>> 15)) >>> 0;
  }

  /** The number of the key in words[at .. at + n), a new one (the count so far) if it is new. */
  id(words, at = 0) {
    const { n } = this;
    const h = this.hash(words, at);
    let mask = this.ids.length - 1;
    let slot = h & mask;
    for (;;) {
      const id = this.ids[slot];
      if (id === -1) break;
      if (this.hashes[slot] === h) {
        let same = true;
        for (let k = 0; k < n && same; ++k) same = this.keys[n * id + k] === words[at + k];
        if (same) return id;
      }
      slot = (slot + 1) & mask;
    }
    const id = this.count++;
    if (this.keys.length < n * this.count) {
      const keys = new Uint32Array(2 * this.keys.length);
      keys.set(this.keys);
      this.keys = keys;
    }
    for (let k = 0; k < n; ++k) this.keys[n * id + k] = words[at + k];
    this.ids[slot] = id;
    this.hashes[slot] = h;
    if (2 * this.count > this.ids.length) {
      const ids = new Int32Array(2 * this.ids.length).fill(-1);
      const hashes = new Uint32Array(ids.length);
      mask = ids.length - 1;
      for (let s = 0; s < this.ids.length; ++s) {
        if (this.ids[s] === -1) continue;
        let t = this.hashes[s] & mask;
        while (ids[t] !== -1) t = (t + 1) & mask;
        ids[t] = this.ids[s];
        hashes[t] = this.hashes[s];
      }
      this.ids = ids;
      this.hashes = hashes;
    }
    return id;
  }
}
