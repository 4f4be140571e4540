// The package in a worker thread (Node's counterpart of a module worker) gives the same bytes as
// on the main thread, and several workers render at once independently.
import assert from 'node:assert/strict';
import { before, test } from 'node:test';
import { Worker } from 'node:worker_threads';

import { load, render } from '../lib/index.js';
import { renderCases } from './support/scenes.js';

before(() => load());

function renderInWorker(options) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL('./support/render-worker.mjs', import.meta.url), { workerData: { options } });
    worker.once('message', (rgba) => {
      resolve(rgba);
      worker.terminate();
    });
    worker.once('error', reject);
  });
}

test('workers render the main thread\'s bytes', async () => {
  const results = await Promise.all(renderCases.map((c) => renderInWorker(c.options)));
  renderCases.forEach((c, i) => assert.deepEqual(results[i], render(c.options).rgba, c.name));
});
