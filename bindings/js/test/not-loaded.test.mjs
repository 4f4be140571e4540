// Before load() has finished, every function says what to do instead of failing obscurely.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { bakeBox, render, version } from '../lib/index.js';

test('calls before load() ask for it', () => {
  for (const call of [() => version(), () => bakeBox(1, 1, 1), () => render({ positions: [0, 0, 0, 1, 0, 0, 0, 1, 0], eye: [0, 0, 1], target: [0, 0, 0] })]) {
    assert.throws(call, /call `await load\(\)`/);
  }
});
