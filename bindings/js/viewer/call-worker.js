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
import { planPicture, prepareMesh, renderCall } from './vendor/mellarin/model/pipeline.js';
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

// A few small pictures of a ball (with shadows, 2 x 2) made while the file is still being read
// and prepared, so that the engine has compiled the planning and the library's code for speed
// before the first real picture: it then takes about as long as the later ones.
function warmUp() {
  const rings = 24;
  const segments = 48;
  const positions = [];
  const indices = [];
  for (let r = 0; r <= rings; ++r) {
    const polar = (Math.PI * r) / rings;
    for (let k = 0; k < segments; ++k) {
      const azimuth = (2 * Math.PI * k) / segments;
      positions.push(Math.sin(polar) * Math.cos(azimuth), Math.cos(polar), Math.sin(polar) * Math.sin(azimuth));
    }
  }
  for (let r = 0; r < rings; ++r) {
    for (let k = 0; k < segments; ++k) {
      const a = r * segments + k;
      const b = r * segments + ((k + 1) % segments);
      indices.push(a, a + segments, b, b, a + segments, b + segments);
    }
  }
  const ball = prepareMesh({ positions, normals: new Array(positions.length).fill(0), colors: new Array(positions.length).fill(0),
    hasColor: new Array(positions.length / 3).fill(false), indices, hasFileNormals: false }, 'stl');
  for (const view of [[45, 30], [120, -10], [200, 60]]) {
    const plan = planPicture(ball, { width: 96, height: 96, ssaa: 2, view, shadows: true });
    for (const params of plan.params) renderCall(plan.arrays, params);
  }
}

onmessage = async ({ data }) => {
  if (data.type === 'module') {
    ready = load(data.module).then(() => {
      try {
        warmUp();
      } catch {
        // Only a head start: the pictures themselves report what fails.
      }
    });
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
