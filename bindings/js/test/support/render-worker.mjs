// Worker of worker.test.mjs: loads the package and renders the options it is given.
import { parentPort, workerData } from 'node:worker_threads';

import { load, render } from '../../lib/index.js';

await load();
parentPort.postMessage(render(workerData.options).rgba);
