// The viewer's worker: imports and prepares the model once, then renders on request, so the
// page never waits for the library. Messages in: {type: 'open', name, bytes} and
// {type: 'render', id, settings}; out: {type: 'progress', text}, {type: 'opened', ...},
// {type: 'picture', id, width, height, rgba, ...} and {type: 'error', id?, message}.
import { load } from './vendor/mellarin/index.js';
import { importMesh } from './import-mesh.js';
import { prepareMesh, renderPrepared } from './pipeline.js';

const ready = load();
let mesh = null;

function progress(text) {
  postMessage({ type: 'progress', text });
}

async function open(name, bytes) {
  progress(`parsing ${name}`);
  const imported = await importMesh(name, bytes);
  progress(`preparing ${imported.indices.length / 3} triangles`);
  const extension = name.split('.').pop().toLowerCase();
  mesh = prepareMesh(imported, extension);
  await ready;
  postMessage({ type: 'opened', name, triangles: mesh.indices.length / 3, vertices: mesh.positions.length / 3 });
}

function renderPicture(id, settings) {
  const started = performance.now();
  const picture = renderPrepared(mesh, settings);
  postMessage({
    type: 'picture',
    id,
    width: picture.width,
    height: picture.height,
    rgba: picture.rgba,
    hitPixels: picture.hitPixels,
    shadowedPixels: picture.shadowedPixels,
    milliseconds: performance.now() - started,
  }, [picture.rgba.buffer]);
}

onmessage = async ({ data }) => {
  try {
    if (data.type === 'open') {
      await open(data.name, new Uint8Array(data.bytes));
    } else if (data.type === 'render') {
      await ready;
      if (mesh === null) throw new Error('no model is open');
      renderPicture(data.id, data.settings);
    }
  } catch (error) {
    postMessage({ type: 'error', id: data.id, message: error?.message ?? String(error) });
  }
};
