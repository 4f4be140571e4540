// The viewer page: settings from the form (and the address: ?width=&height=&ssaa=&view=&shadows=),
// the model's files (chosen, dropped or a folder's) handed to a worker, pictures drawn as they come. With ?record=1 in the
// address, the page keeps what the library was handed and gave back for the full picture on
// show in window.mellarinViewerRecord (see renderPrepared in pipeline.js), for tests. While the model is dragged
// the worker renders a quarter-size picture without supersampling or shadows; on release, the full one.
// At most one render is in flight; newer requests replace older waiting ones.
//
// Each file gets a worker of its own, terminated when another file is opened (so a file that
// takes long never holds up the next) or when its work runs past the deadline; the file's
// bytes and triangles are bounded by budgets the worker checks (?maxBytes=, ?maxTriangles=
// and ?deadline= in seconds set them lower, for tests). The library's SIMD128 module is taken
// where the browser runs it; ?module=scalar takes the other (the same bytes, for tests).
import { VIEWS } from './vendor/mellarin/index.js';
import { DEFAULTS } from './vendor/mellarin/model/pipeline.js';

const $ = (id) => document.getElementById(id);
const canvas = $('picture');
const context = canvas.getContext('2d');
const status = $('status');
const progressBar = $('progress');
const notes = $('notes');

const LIMITS = { bytes: 512 * 2 ** 20, triangles: 5_000_000, deadlineSeconds: 120 };

let worker = null;
let watchdog = null;
const settings = { ...DEFAULTS, view: [...DEFAULTS.view], pan: [...DEFAULTS.pan] };
// The view the address asks for, which Reset view returns to.
let homeView = [...DEFAULTS.view];
let modelName = null;
let nextId = 1;
let inFlight = null;
let waiting = null;
let lastFull = null;
let recording = false;
let moduleChoice = null;
// With ?timings=1, what each picture took, for the browser test's figures: {file, at} when a
// file is chosen, {step, at} as its reading, parsing and preparing end, {preview, sent, drawn,
// milliseconds, phases} per picture (page clock, ms; the worker's own time in milliseconds,
// and phases {plan, call, combine} of it).
let timings = null;

// --- settings ------------------------------------------------------------------------------

const toHex = (rgb) => `#${rgb.map((c) => Math.round(Math.min(1, Math.max(0, c)) * 255).toString(16).padStart(2, '0')).join('')}`;
const fromHex = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255);

function readAddress() {
  const query = new URLSearchParams(location.search);
  const int = (name, lo, hi) => {
    const v = Number(query.get(name));
    if (query.has(name) && Number.isInteger(v) && v >= lo && v <= hi) settings[name] = v;
  };
  int('width', 1, 8192);
  int('height', 1, 8192);
  int('ssaa', 1, 4);
  if (Object.hasOwn(VIEWS, query.get('view') ?? '')) settings.view = [...VIEWS[query.get('view')]];
  homeView = [...settings.view];
  if (query.has('shadows')) settings.shadows = query.get('shadows') !== '0';
  recording = query.get('record') === '1';
  // module=scalar: the library's module without SIMD128, as engines without it run (same bytes).
  if (query.get('module') === 'scalar') moduleChoice = 'scalar';
  if (query.get('timings') === '1') window.mellarinViewerTimings = timings = [];
  const lower = (name, key) => {
    const v = Number(query.get(name));
    if (query.has(name) && v > 0 && v < LIMITS[key]) LIMITS[key] = v;
  };
  lower('maxBytes', 'bytes');
  lower('maxTriangles', 'triangles');
  lower('deadline', 'deadlineSeconds');
}

function showSettings() {
  $('width').value = settings.width;
  $('height').value = settings.height;
  $('ssaa').value = String(settings.ssaa);
  const named = Object.entries(VIEWS).find(([, v]) => v[0] === settings.view[0] && v[1] === settings.view[1]);
  // A view turned by hand is shown by its angles, never as a blank menu.
  const turned = $('view').querySelector('option[value="turned"]');
  turned.hidden = Boolean(named);
  turned.textContent = `turned (${settings.view.map((a) => Math.round(a)).join('\u00b0, ')}\u00b0)`;
  $('view').value = named ? named[0] : 'turned';
  $('color').value = toHex(settings.color);
  $('background').value = toHex(settings.background);
  $('ambient').value = settings.ambient;
  $('fill').value = settings.fill;
  $('diffuse').value = settings.diffuse;
  $('shadows').checked = settings.shadows;
}

function bindSettings() {
  const onChange = (id, apply) => $(id).addEventListener('change', () => {
    apply($(id));
    requestFull();
  });
  const size = (id) => onChange(id, (input) => {
    const v = Number(input.value);
    if (Number.isInteger(v) && v >= 1 && v <= 8192) settings[id] = v;
    else input.value = settings[id];
  });
  size('width');
  size('height');
  onChange('ssaa', (input) => { settings.ssaa = Number(input.value); });
  onChange('view', (input) => { if (Object.hasOwn(VIEWS, input.value)) settings.view = [...VIEWS[input.value]]; });
  // The form's colours are bytes; the defaults are kept exactly until the user picks another.
  onChange('color', (input) => { settings.color = fromHex(input.value); });
  onChange('background', (input) => { settings.background = fromHex(input.value); });
  onChange('ambient', (input) => { settings.ambient = Number(input.value); });
  onChange('fill', (input) => { settings.fill = Number(input.value); });
  onChange('diffuse', (input) => { settings.diffuse = Number(input.value); });
  onChange('shadows', (input) => { settings.shadows = input.checked; });
}

// --- rendering -----------------------------------------------------------------------------

function say(text, isError = false) {
  status.textContent = text;
  status.classList.toggle('error', isError);
}

// The worker must answer within the deadline, or it is given up with its file.
function watch(what) {
  clearTimeout(watchdog);
  watchdog = setTimeout(() => {
    fail(`gave up ${what} after ${LIMITS.deadlineSeconds} s: the model is too much for the viewer`);
  }, LIMITS.deadlineSeconds * 1000);
}

function send(request) {
  request.sent = performance.now();
  inFlight = request;
  canvas.dataset.state = 'rendering';
  watch(`rendering ${modelName}`);
  worker.postMessage({ type: 'render', id: request.id, settings: request.settings });
}

// The settings the worker is sent for a picture of the current view: the full picture's, or the
// preview's (a quarter of the size, no supersampling, no shadows).
function pictureSettings(preview) {
  const s = { ...settings, view: [...settings.view], pan: [...settings.pan] };
  // Textured triangles are split for the full picture's pixels (previews reuse that mesh).
  s.detailPixels = Math.min(settings.width, settings.height);
  if (preview) {
    s.width = Math.max(1, Math.round(s.width / 4));
    s.height = Math.max(1, Math.round(s.height / 4));
    s.ssaa = 1;
    // Shadows cost the library a second pass over the mesh; a preview shows the turn without.
    s.shadows = false;
  }
  s.record = recording && !preview;
  return s;
}

function request(preview) {
  if (modelName === null) return;
  const s = pictureSettings(preview);
  // A preview (while dragging) tells the worker what the full picture of its view will be
  // asked with, so that the render pool can plan it while it is idle.
  if (preview) s.ahead = pictureSettings(false);
  const next = { id: nextId++, preview, settings: s };
  if (inFlight === null) send(next);
  else waiting = next;
}
const requestFull = () => request(false);

function draw(picture) {
  const image = new ImageData(new Uint8ClampedArray(picture.rgba.buffer), picture.width, picture.height);
  if (picture.preview) {
    // Shown stretched to the full size until the full picture arrives.
    const small = new OffscreenCanvas(picture.width, picture.height);
    small.getContext('2d').putImageData(image, 0, 0);
    if (canvas.width !== settings.width || canvas.height !== settings.height) {
      canvas.width = settings.width;
      canvas.height = settings.height;
    }
    context.imageSmoothingEnabled = true;
    context.drawImage(small, 0, 0, canvas.width, canvas.height);
  } else {
    canvas.width = picture.width;
    canvas.height = picture.height;
    context.putImageData(image, 0, 0);
    canvas.dataset.view = JSON.stringify(picture.settings.view);
    lastFull = picture;
    if (recording) window.mellarinViewerRecord = picture.record;
  }
}

// No model on show: the worker and its model are dropped, the picture cleared.
function clearModel() {
  clearTimeout(watchdog);
  worker?.terminate();
  worker = null;
  modelName = null;
  lastFull = null;
  inFlight = null;
  waiting = null;
  $('save').disabled = true;
  context.clearRect(0, 0, canvas.width, canvas.height);
  progressBar.hidden = true;
  notes.textContent = '';
  notes.hidden = true;
}

// A file that cannot be shown: nothing of it (or of the file before it) stays on screen.
function fail(message) {
  clearModel();
  canvas.dataset.state = 'error';
  say(message, true);
}

function onWorkerMessage({ data }) {
  if (data.type === 'progress') {
    if (timings && !data.text.startsWith('reading')) timings.push({ step: data.text, at: performance.now() });
    say(data.text);
    if (data.fraction !== undefined) progressBar.value = data.fraction;
    else progressBar.removeAttribute('value');
  } else if (data.type === 'opened') {
    timings?.push({ step: 'opened', at: performance.now() });
    clearTimeout(watchdog);
    progressBar.hidden = true;
    $('hint').hidden = true;
    modelName = data.name;
    canvas.dataset.module = data.module;
    say(`${data.name}: ${data.triangles} triangles, ${data.vertices} vertices`);
    // What the picture lacks (a texture or material file not given), said under it.
    notes.textContent = (data.warnings ?? []).join('; ');
    notes.hidden = notes.textContent === '';
    // A quick preview first, then the full picture.
    request(true);
    requestFull();
  } else if (data.type === 'error' && modelName === null) {
    if (data.detail) console.warn(data.detail);
    fail(data.message);
  } else if (data.type === 'picture' || data.type === 'error') {
    clearTimeout(watchdog);
    const done = inFlight;
    inFlight = null;
    if (data.type === 'picture') {
      draw({ ...data, preview: done?.preview ?? false, settings: done?.settings ?? settings });
      timings?.push({ preview: done?.preview ?? false, sent: done?.sent, drawn: performance.now(), milliseconds: data.milliseconds, phases: data.phases });
      if (!done?.preview) {
        // The library counts samples; K x K of them make one pixel of the picture.
        const samples = (done?.settings.ssaa ?? 1) ** 2;
        const pixels = (count) => Math.round(count / samples);
        say(`${modelName}: ${data.width} x ${data.height} pixels, the model on ${pixels(data.hitPixels)} of them, ` +
          `${pixels(data.shadowedPixels)} in shadow, ${Math.round(data.milliseconds)} ms`);
      }
    } else {
      if (data.detail) console.warn(data.detail);
      progressBar.hidden = true;
      say(data.message, true);
    }
    if (waiting !== null) {
      const next = waiting;
      waiting = null;
      send(next);
    } else {
      canvas.dataset.state = data.type === 'picture' && !done?.preview ? 'ready' : data.type;
      $('save').disabled = lastFull === null;
    }
  }
}

// --- files ---------------------------------------------------------------------------------

// A new worker for the files (the old one, with its model or its unfinished work,
// terminated); the worker reads them itself, so the page never holds their bytes. `files`: the
// model and what it refers to (MTL files, buffers, textures), as chosen or dropped together.
function open(files) {
  files = [...(files ?? [])];
  if (files.length === 0) return;
  clearModel();
  timings?.push({ file: files.map((f) => f.name).join(', '), at: performance.now() });
  canvas.dataset.state = 'loading';
  $('hint').hidden = true;
  progressBar.hidden = false;
  progressBar.max = 1;
  progressBar.value = 0;
  const names = files.length > 3 ? `${files.length} files` : files.map((f) => f.name).join(', ');
  say(`opening ${names}`);
  worker = new Worker(new URL('./render-worker.js', import.meta.url), { type: 'module' });
  worker.onmessage = onWorkerMessage;
  worker.onerror = (event) => {
    event.preventDefault();
    fail(`the viewer could not open ${names}: its worker stopped (${event.message ?? 'no reason given'})`);
  };
  watch(`opening ${names}`);
  worker.postMessage({ type: 'open', files, limits: { bytes: LIMITS.bytes, triangles: LIMITS.triangles },
    module: moduleChoice, detailPixels: Math.min(settings.width, settings.height) });
}

// The files of a drop, folders walked (a dropped folder holds the model and its other files).
async function droppedFiles(transfer) {
  const entries = [...transfer.items].map((item) => item.webkitGetAsEntry?.()).filter(Boolean);
  if (entries.length === 0) return [...transfer.files];
  const files = [];
  const walk = async (entry) => {
    if (entry.isFile) {
      files.push(await new Promise((resolve, reject) => entry.file(resolve, reject)));
    } else if (entry.isDirectory) {
      const reader = entry.createReader();
      for (;;) {
        const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
        if (batch.length === 0) break;
        for (const child of batch) await walk(child);
      }
    }
  };
  for (const entry of entries) await walk(entry);
  return files;
}

$('file').addEventListener('change', (event) => open(event.target.files));
$('folder').addEventListener('change', (event) => open(event.target.files));
const drop = $('drop');
drop.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', async (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  try {
    open(await droppedFiles(event.dataTransfer));
  } catch {
    fail('the dropped files could not be read');
  }
});

// --- turning, panning and zooming -----------------------------------------------------------

// Dragging turns the model; with Shift, or with the middle or right button, it moves it
// across the picture. The wheel zooms. Each shows quarter-size previews, then the full picture.
let dragStart = null;
canvas.addEventListener('contextmenu', (event) => event.preventDefault());
canvas.addEventListener('pointerdown', (event) => {
  if (modelName === null) return;
  canvas.setPointerCapture(event.pointerId);
  canvas.classList.add('dragging');
  const panning = event.shiftKey || event.button === 1 || event.button === 2;
  dragStart = { x: event.clientX, y: event.clientY, view: [...settings.view], pan: [...settings.pan], panning };
});
canvas.addEventListener('pointermove', (event) => {
  if (dragStart === null) return;
  const dx = event.clientX - dragStart.x;
  const dy = event.clientY - dragStart.y;
  if (dragStart.panning) {
    const height = Math.max(1, canvas.clientHeight);
    settings.pan = [dragStart.pan[0] + dx / height, dragStart.pan[1] + dy / height];
  } else {
    const degreesPerPixel = 180 / Math.max(200, canvas.clientWidth);
    settings.view = [
      dragStart.view[0] - dx * degreesPerPixel,
      Math.max(-90, Math.min(90, dragStart.view[1] + dy * degreesPerPixel)),
    ];
  }
  request(true);
});
const endDrag = () => {
  if (dragStart === null) return;
  dragStart = null;
  canvas.classList.remove('dragging');
  showSettings();
  requestFull();
};
canvas.addEventListener('pointerup', endDrag);
canvas.addEventListener('pointercancel', endDrag);

let wheelDone = null;
canvas.addEventListener('wheel', (event) => {
  if (modelName === null) return;
  event.preventDefault();
  // Pixels, lines or pages of scrolling; a notch of a wheel (100 pixels) zooms by about 1.2.
  const scale = event.deltaMode === 1 ? 33 : event.deltaMode === 2 ? 400 : 1;
  settings.zoom = Math.min(100, Math.max(0.1, settings.zoom * Math.exp((-event.deltaY * scale) / 550)));
  request(true);
  clearTimeout(wheelDone);
  wheelDone = setTimeout(requestFull, 150);
}, { passive: false });

$('reset').addEventListener('click', () => {
  settings.view = [...homeView];
  settings.zoom = 1;
  settings.pan = [0, 0];
  showSettings();
  requestFull();
});

// --- saving --------------------------------------------------------------------------------

$('save').addEventListener('click', () => {
  if (lastFull === null) return;
  const out = document.createElement('canvas');
  out.width = lastFull.width;
  out.height = lastFull.height;
  out.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(lastFull.rgba), lastFull.width, lastFull.height), 0, 0);
  out.toBlob((blob) => {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = `${(modelName ?? 'picture').replace(/\.[^.]+$/, '')}.png`;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 10_000);
  }, 'image/png');
});

readAddress();
showSettings();
bindSettings();
