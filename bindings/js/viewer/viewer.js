// The viewer page: settings from the form (and the address: ?width=&height=&ssaa=&view=&shadows=),
// the model file handed to the worker, pictures drawn as they come. With ?record=1 in the
// address, the page keeps what the library was handed and gave back for the full picture on
// show in window.mellarinViewerRecord (see renderPrepared in pipeline.js), for tests. While the model is dragged
// the worker renders a quarter-size picture without supersampling; on release, the full one.
// At most one render is in flight; newer requests replace older waiting ones.
import { VIEWS } from './vendor/mellarin/index.js';
import { DEFAULTS } from './pipeline.js';

const $ = (id) => document.getElementById(id);
const canvas = $('picture');
const context = canvas.getContext('2d');
const status = $('status');
const progressBar = $('progress');
const worker = new Worker(new URL('./render-worker.js', import.meta.url), { type: 'module' });

const settings = { ...DEFAULTS, view: [...DEFAULTS.view] };
let modelName = null;
let nextId = 1;
let inFlight = null;
let waiting = null;
let lastFull = null;
let recording = false;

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
  if (query.has('shadows')) settings.shadows = query.get('shadows') !== '0';
  recording = query.get('record') === '1';
}

function showSettings() {
  $('width').value = settings.width;
  $('height').value = settings.height;
  $('ssaa').value = String(settings.ssaa);
  const named = Object.entries(VIEWS).find(([, v]) => v[0] === settings.view[0] && v[1] === settings.view[1]);
  $('view').value = named ? named[0] : '';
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

function send(request) {
  inFlight = request;
  canvas.dataset.state = 'rendering';
  worker.postMessage({ type: 'render', id: request.id, settings: request.settings });
}

function request(preview) {
  if (modelName === null) return;
  const s = { ...settings, view: [...settings.view] };
  if (preview) {
    s.width = Math.max(1, Math.round(s.width / 4));
    s.height = Math.max(1, Math.round(s.height / 4));
    s.ssaa = 1;
  }
  s.record = recording && !preview;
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

worker.onmessage = ({ data }) => {
  if (data.type === 'progress') {
    say(data.text);
  } else if (data.type === 'opened') {
    progressBar.hidden = true;
    $('hint').hidden = true;
    modelName = data.name;
    say(`${data.name}: ${data.triangles} triangles, ${data.vertices} vertices`);
    requestFull();
  } else if (data.type === 'picture' || data.type === 'error') {
    const done = inFlight;
    inFlight = null;
    if (data.type === 'picture') {
      draw({ ...data, preview: done?.preview ?? false, settings: done?.settings ?? settings });
      if (!done?.preview) {
        say(`${modelName}: ${data.width} x ${data.height}, ${data.hitPixels} pixels on the model, ` +
          `${data.shadowedPixels} in shadow, ${Math.round(data.milliseconds)} ms`);
      }
    } else {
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
};
worker.onerror = (event) => say(`the worker failed: ${event.message}`, true);

// --- files ---------------------------------------------------------------------------------

async function readWithProgress(file) {
  progressBar.hidden = false;
  progressBar.max = file.size || 1;
  progressBar.value = 0;
  const bytes = new Uint8Array(file.size);
  let at = 0;
  const reader = file.stream().getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    bytes.set(value, at);
    at += value.length;
    progressBar.value = at;
    say(`reading ${file.name}: ${Math.round((100 * at) / (file.size || 1))} %`);
  }
  progressBar.removeAttribute('value'); // parsing: no measure of its own
  return bytes;
}

async function open(file) {
  if (!file) return;
  modelName = null;
  lastFull = null;
  $('save').disabled = true;
  canvas.dataset.state = 'loading';
  try {
    const bytes = await readWithProgress(file);
    worker.postMessage({ type: 'open', name: file.name, bytes: bytes.buffer }, [bytes.buffer]);
  } catch (error) {
    progressBar.hidden = true;
    say(`cannot read ${file.name}: ${error.message}`, true);
  }
}

$('file').addEventListener('change', (event) => open(event.target.files[0]));
const drop = $('drop');
drop.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  open(event.dataTransfer.files[0]);
});

// --- turning by dragging -------------------------------------------------------------------

let dragStart = null;
canvas.addEventListener('pointerdown', (event) => {
  if (modelName === null) return;
  canvas.setPointerCapture(event.pointerId);
  canvas.classList.add('dragging');
  dragStart = { x: event.clientX, y: event.clientY, view: [...settings.view] };
});
canvas.addEventListener('pointermove', (event) => {
  if (dragStart === null) return;
  const degreesPerPixel = 180 / Math.max(200, canvas.clientWidth);
  settings.view = [
    dragStart.view[0] - (event.clientX - dragStart.x) * degreesPerPixel,
    Math.max(-90, Math.min(90, dragStart.view[1] + (event.clientY - dragStart.y) * degreesPerPixel)),
  ];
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
