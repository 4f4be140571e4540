// The viewer's worker: reads, imports and prepares the model once, then renders on request, so
// the page never waits for the file or the library. The K x K sub-pictures of a picture are
// rendered at once by a pool of workers (call-worker.js), each holding a copy of the prepared
// mesh, as the program renders them on its cores; they are averaged here. The page makes one
// worker per file and terminates it when another file is opened or the work runs past the
// page's deadline, which frees whatever the file took. Messages in: {type: 'open', files,
// limits} (files: File objects, the model and what it refers to: MTL files, buffers, textures;
// limits {bytes, triangles}, module: 'scalar' to take the module without SIMD128 even where the
// engine has it) and {type: 'render', id, settings} (a preview's settings.ahead: the settings
// its full picture will come with); out: {type: 'progress', text, fraction?}, {type: 'opened',
// ..., warnings} (what the picture may miss, in words), {type: 'picture', id, width, height,
// rgba, ..., phases} (phases: what the plan, the slowest library call and the combining took,
// in milliseconds, and `early`: planned ahead) and {type: 'error', id?, message, detail?}:
// message in words for the page, detail the error as JavaScript gave it, for the console. A
// render request whose settings say `record: true` gets, in `record`, what the library was
// handed and gave back for that picture (see renderPrepared), for tests that repeat those calls.
import { load, SIMD128 } from './vendor/mellarin/index.js';
import { EXTENSIONS, importMesh, ModelError } from './vendor/mellarin/model/import-mesh.js';
import { pictureFromCalls, planPicture, prepareMesh, renderCall } from './vendor/mellarin/model/pipeline.js';

// The library's module, compiled once here (while the file is read) and handed to the pool's
// workers, which then only instantiate it. `ready` is set by the first 'open'.
let compiled = null;
let moduleName = null;
let ready = null;
function compileModule(choice) {
  moduleName = SIMD128 && choice !== 'scalar' ? 'simd128' : 'scalar';
  const url = new URL(`./vendor/mellarin/${moduleName === 'simd128' ? 'mellarin_simd128.wasm' : 'mellarin.wasm'}`, import.meta.url);
  compiled = fetch(url).then((response) => {
    if (!response.ok) throw new Error(`cannot fetch ${url}: ${response.status}`);
    return WebAssembly.compileStreaming(response);
  });
  ready = compiled.then((module) => load(module));
}
let mesh = null;
// What the model was made from, kept while its textured triangles may need splitting again for
// another picture size (the program splits them for the picture's pixels).
let source = null;

// The pool: up to four workers (or one fewer than the machine's cores); each picture's calls
// are dealt out among them in turn.
const POOL_SIZE = Math.max(1, Math.min(4, (navigator.hardwareConcurrency ?? 2) - 1));
let pool = [];
let moduleChoice;
const pending = new Map();

let meshSent = false;

// The workers are started when the file is opened, so that they have loaded and taken the
// module by the time the file is read, parsed and prepared; the mesh is handed to them right
// after the first preview: that copies it for each (a 1M-triangle mesh: about 0.15 s here),
// which would delay the preview.
function startPool() {
  pool = Array.from({ length: POOL_SIZE }, () => {
    const worker = new Worker(new URL('./call-worker.js', import.meta.url), { type: 'module' });
    worker.onmessage = ({ data }) => onCall(data);
    worker.onerror = (event) => {
      event.preventDefault();
      for (const [id, job] of pending) {
        pending.delete(id);
        job.reject(new Error(`a render worker stopped: ${event.message}`));
      }
    };
    return worker;
  });
  compiled.then((module) => {
    for (const worker of pool) worker.postMessage({ type: 'module', module });
  }, () => {
    // The failure is reported where the module is awaited.
  });
}

function sendMesh() {
  if (meshSent) return;
  meshSent = true;
  // The flags travel as bytes: a plain array of booleans is copied element by element.
  const sent = { ...mesh, hasColor: Uint8Array.from(mesh.hasColor, Boolean) };
  for (const worker of pool) worker.postMessage({ type: 'mesh', mesh: sent });
}

function onCall(data) {
  const job = pending.get(data.id);
  if (job === undefined) return;
  if (data.type === 'error') {
    pending.delete(data.id);
    job.reject(Object.assign(new ModelError(data.message), { detail: data.detail }));
    return;
  }
  job.calls[data.k] = { params: data.params, rgba: data.rgba, hitPixels: data.hitPixels, shadowedPixels: data.shadowedPixels };
  job.spent.push(data.spent);
  if (data.arrays) job.arrays = data.arrays;
  if (--job.left === 0) {
    pending.delete(data.id);
    job.resolve(job);
  }
}

// The picture's ssaa x ssaa calls made by the pool.
function renderInPool(id, settings) {
  sendMesh();
  const count = Math.max(1, settings.ssaa) ** 2;
  return new Promise((resolve, reject) => {
    pending.set(id, { calls: new Array(count), left: count, arrays: null, spent: [], resolve, reject });
    const share = pool.map(() => []);
    for (let k = 0; k < count; ++k) share[k % pool.length].push(k);
    share.forEach((calls, w) => {
      if (calls.length > 0) pool[w].postMessage({ type: 'calls', id, settings, calls });
    });
  });
}

function progress(text, fraction) {
  postMessage({ type: 'progress', text, fraction });
}

const sizeInWords = (n) => {
  if (n < 2 ** 10) return `${n} bytes`;
  const [unit, scale] = n < 2 ** 20 ? ['KB', 2 ** 10] : n < 2 ** 30 ? ['MB', 2 ** 20] : ['GB', 2 ** 30];
  return `${(n / scale).toFixed(n / scale < 10 ? 1 : 0)} ${unit}`;
};

// The files' bytes, read here (never on the page's thread) in pieces with progress, refused
// before any is read when they are larger together than the budget.
async function readFiles(files, limit) {
  const total = files.reduce((sum, file) => sum + file.size, 0);
  if (total > limit) {
    const what = files.length > 1 ? `these ${files.length} files are` : `${files[0].name} is`;
    throw new ModelError(`${what} ${sizeInWords(total)}; the viewer opens up to ${sizeInWords(limit)}`);
  }
  let done = 0;
  const out = new Map();
  for (const file of files) {
    const bytes = new Uint8Array(file.size);
    let at = 0;
    const reader = file.stream().getReader();
    for (;;) {
      const { done: ended, value } = await reader.read();
      if (ended) break;
      if (at + value.length > bytes.length) throw new ModelError(`${file.name} grew while it was read`);
      bytes.set(value, at);
      at += value.length;
      done += value.length;
      progress(`reading ${file.name}: ${Math.round((100 * done) / (total || 1))} %`, done / (total || 1));
    }
    out.set(file.name, bytes.subarray(0, at));
  }
  return out;
}

// The model among the files: the first with a model extension.
function modelOf(files) {
  const model = files.find((file) => EXTENSIONS.includes(file.name.split('.').pop().toLowerCase()));
  if (model) return model;
  const names = files.map((file) => file.name).join(', ');
  throw new ModelError(files.length === 1
    ? `cannot read .${files[0].name.split('.').pop()} files; open one of ${EXTENSIONS.join(', ')}`
    : `no model among ${names}; open one of ${EXTENSIONS.join(', ')} (with its other files)`);
}

// The model imported and prepared for pictures whose smaller side is detailPixels.
async function importAndPrepare(detailPixels) {
  const { model, bytes, others, limits } = source;
  progress(`parsing ${model.name}`);
  const imported = await importMesh(model.name, bytes, { maxTriangles: limits.triangles, files: others, detailPixels });
  const triangles = imported.indices.length / 3;
  progress(`preparing ${triangles} triangles`);
  const extension = model.name.split('.').pop().toLowerCase();
  mesh = prepareMesh(imported, extension);
  mesh.detailPixels = detailPixels;
  if (!imported.textured) source.bytes = null; // nothing depends on the size: the file can go
  source.warnings = imported.warnings ?? [];
  // The pool gets this mesh with its next picture (it replaces the one it holds).
  meshSent = false;
}

async function open(files, limits, detailPixels) {
  if (ready === null) {
    compileModule(moduleChoice);
    startPool();
  }
  const model = modelOf(files);
  const all = await readFiles(files, limits.bytes);
  const bytes = all.get(model.name);
  all.delete(model.name);
  source = { model, bytes, others: all, limits };
  await importAndPrepare(detailPixels);
  await ready;
  postMessage({ type: 'opened', name: model.name, triangles: mesh.indices.length / 3, vertices: mesh.positions.length / 3, module: moduleName, warnings: source.warnings });
}

// The pool plans the full picture a preview's `ahead` names while the preview is made here
// (only once the pool has the mesh: handing it over would delay the preview).
function planAhead(settings) {
  if (!meshSent || settings.ahead === undefined) return;
  for (const worker of pool) worker.postMessage({ type: 'plan', settings: settings.ahead });
}

async function renderPicture(id, settings) {
  const started = performance.now();
  planAhead(settings);
  // A picture of one call (a preview) is made here: the pool may not have the mesh yet, and
  // one call gains nothing from it.
  let job;
  if (Math.max(1, settings.ssaa) === 1 && !settings.record) {
    const plan = planPicture(mesh, settings);
    const planned = performance.now();
    job = { calls: [renderCall(plan.arrays, plan.params[0])] };
    job.spent = [{ plan: planned - started, call: performance.now() - planned, early: false }];
  } else {
    job = await renderInPool(id, settings);
  }
  const called = performance.now();
  const picture = pictureFromCalls(job.calls, Math.max(1, settings.ssaa));
  // Where the picture's time went: the slowest worker's plan and library call, and the
  // combining of the sub-pictures here.
  const phases = {
    plan: Math.max(...job.spent.map((s) => s.plan)),
    call: Math.max(...job.spent.map((s) => s.call)),
    combine: performance.now() - called,
    early: job.spent.every((s) => s.early),
  };
  // What the library was handed and gave back, for tests that repeat the calls.
  const record = settings.record ? { ...job.arrays, calls: job.calls.map((call) => ({ ...call, rgba: call.rgba.slice() })) } : null;
  postMessage({
    type: 'picture',
    id,
    width: picture.width,
    height: picture.height,
    rgba: picture.rgba,
    hitPixels: picture.hitPixels,
    shadowedPixels: picture.shadowedPixels,
    milliseconds: performance.now() - started,
    phases,
    record,
  }, [picture.rgba.buffer]);
  // After the first preview the pool gets the mesh while the page asks for the full picture.
  if (job.calls.length === 1 && pool.length > 0) sendMesh();
}

// What went wrong, in words for the page: our own refusals as they are, running out of memory
// as that, anything else a loader threw as a file it could not read.
function inWords(error, data) {
  if (error instanceof ModelError) return error.message;
  const text = String(error?.message ?? error);
  const name = data.type === 'open' ? (data.files.find((f) => EXTENSIONS.includes(f.name.split('.').pop().toLowerCase())) ?? data.files[0]).name : '';
  if (error instanceof RangeError && /allocation|array length|memory|too large/i.test(text)) {
    return data.type === 'open'
      ? `${name} needs more memory than the viewer has`
      : 'the picture needs more memory than the viewer has; try a smaller size or less supersampling';
  }
  if (data.type === 'open') {
    const extension = name.split('.').pop().toUpperCase();
    return `cannot read ${name}: it is not a ${extension} file the viewer understands, or it is damaged`;
  }
  return 'the picture could not be made';
}

onmessage = async ({ data }) => {
  try {
    if (data.type === 'open') {
      moduleChoice = data.module;
      await open(data.files, data.limits, data.detailPixels);
    } else if (data.type === 'render') {
      if (ready === null) throw new ModelError('no model is open');
      await ready;
      if (mesh === null) throw new ModelError('no model is open');
      if (source?.bytes && data.settings.detailPixels !== mesh.detailPixels) await importAndPrepare(data.settings.detailPixels);
      await renderPicture(data.id, data.settings);
    }
  } catch (error) {
    postMessage({ type: 'error', id: data.id, message: inWords(error, data), detail: String(error?.stack ?? error) });
  }
};
