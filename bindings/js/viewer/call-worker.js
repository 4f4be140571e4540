// One worker of the viewer's render pool. It keeps a copy of the prepared mesh and makes the
// library calls of a picture it is asked for: the plan of the picture is worked out from the
// settings here (the same on every worker: the steps are deterministic), so only the settings
// and the call numbers travel. Messages in: {type: 'module', module} (the library's compiled
// WebAssembly.Module, compiled once by the file's worker), {type: 'mesh', mesh} (hasColor as
// bytes) and {type: 'calls', id,
// settings, calls: [k...]}; out, per call: {type: 'call', id, k, rgba, hitPixels,
// shadowedPixels, params, arrays?} (the mesh arrays with call 0 when settings.record is set),
// or {type: 'error', id, message, detail}.
import { load } from './vendor/mellarin/index.js';
import { planPicture, renderCall } from './vendor/mellarin/model/pipeline.js';
import { ModelError } from './vendor/mellarin/model/model-error.js';

let ready = null;
let mesh = null;

onmessage = async ({ data }) => {
  if (data.type === 'module') {
    ready = load(data.module);
    return;
  }
  if (data.type === 'mesh') {
    mesh = { ...data.mesh, hasColor: Array.from(data.mesh.hasColor, Boolean) };
    return;
  }
  try {
    await ready;
    const plan = planPicture(mesh, data.settings);
    for (const k of data.calls) {
      const call = renderCall(plan.arrays, plan.params[k]);
      const arrays = data.settings.record && k === 0 ? plan.arrays : undefined;
      postMessage({ type: 'call', id: data.id, k, ...call, arrays }, [call.rgba.buffer]);
    }
  } catch (error) {
    postMessage({
      type: 'error',
      id: data.id,
      message: error instanceof ModelError ? error.message : 'the picture could not be made',
      detail: String(error?.stack ?? error),
    });
  }
};
