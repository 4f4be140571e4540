// One worker of the viewer's render pool. It keeps a copy of the prepared mesh and makes the
// library calls of a picture it is asked for: the plan of the picture is worked out from the
// settings here (the same on every worker: the steps are deterministic), so only the settings
// and the call numbers travel. Messages in: {type: 'module', module} (the library's compiled
// WebAssembly.Module, compiled once by the file's worker), {type: 'mesh', mesh} (hasColor as
// bytes), {type: 'plan', settings} (a picture likely to be asked for next: planned ahead when
// the worker is idle) and {type: 'calls', id,
// settings, calls: [k...]}; out, per call: {type: 'call', id, k, rgba, hitPixels,
// shadowedPixels, params, arrays?, spent} (the mesh arrays with call 0 when settings.record is
// set; spent: {plan, call} milliseconds here, early: the plan was made ahead),
// or {type: 'error', id, message, detail}.
import { load } from './vendor/mellarin/index.js';
import { planPicture, renderCall } from './vendor/mellarin/model/pipeline.js';
import { ModelError } from './vendor/mellarin/model/model-error.js';

let ready = null;
let mesh = null;

// The plan of a picture made ahead of its request ({key, plan}; dropped once used, as it holds
// a copy of the mesh's normals, indices and colours), and the settings of the latest one asked
// for (planned once the messages before it are handled: a drag asks for many).
let planned = null;
let ahead = null;
const keyOf = (settings) => JSON.stringify(settings);

function takePlan(settings) {
  const key = keyOf(settings);
  const early = planned?.key === key;
  const plan = early ? planned.plan : planPicture(mesh, settings);
  planned = null;
  return { plan, early };
}

async function planLatest() {
  await ready;
  const settings = ahead;
  ahead = null;
  if (settings === null || mesh === null) return;
  try {
    planned = { key: keyOf(settings), plan: planPicture(mesh, settings) };
  } catch {
    // Planned again, and reported, when the picture is asked for.
    planned = null;
  }
}

onmessage = async ({ data }) => {
  if (data.type === 'module') {
    ready = load(data.module);
    return;
  }
  if (data.type === 'mesh') {
    mesh = { ...data.mesh, hasColor: Array.from(data.mesh.hasColor, Boolean) };
    planned = null;
    return;
  }
  if (data.type === 'plan') {
    if (ahead === null) setTimeout(planLatest, 0);
    ahead = data.settings;
    return;
  }
  // A plan ahead still waiting is for an older view by now.
  ahead = null;
  try {
    await ready;
    const started = performance.now();
    const { plan, early } = takePlan(data.settings);
    let at = performance.now();
    for (const k of data.calls) {
      const call = renderCall(plan.arrays, plan.params[k]);
      const arrays = data.settings.record && k === 0 ? plan.arrays : undefined;
      const done = performance.now();
      // What the plan and the library call took here, for the viewer's timings.
      const spent = { plan: at - started, call: done - at, early };
      postMessage({ type: 'call', id: data.id, k, ...call, arrays, spent }, [call.rgba.buffer]);
      at = performance.now();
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
