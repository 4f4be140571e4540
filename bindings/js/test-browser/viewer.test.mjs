// The viewer in a real browser: Debian's chromium, headless, opens the viewer from a local static
// server, loads model files (STL, PLY, OBJ) through the file input and waits for the picture.
// The page keeps what it handed the WebAssembly library for that picture and what it got back
// (?record=1). Three checks, each on its own: those calls, made to the native library through
// the Python binding (MELLARIN_CORE_LIBRARY), give equal bytes picture by picture, and the
// picture on the page is the viewer's average of the native ones; the recorded arrays and
// parameter records are those the program's own code makes (a probe built from it), which also
// catches steps that leave a picture's bytes alone; and the picture equals, byte for byte,
// mellarin-render's picture of the same file with the same settings. Then the model is dragged
// to a new view and checked again.
//   CHROMIUM              the browser (default: chromium on PATH)
//   MELLARIN_CORE_LIBRARY the native library (required when MELLARIN_REQUIRE_NATIVE=1)
//   MELLARIN_RENDER       the command-line tool (default: the newest build in the source tree)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { PNG } from 'pngjs';

import { nativeTestOptions, python } from '../test/support/native.js';
import { launchBrowser } from './browser.js';
import { serve } from './static-server.js';
import { colladaBox, colladaScene, glb, gltfPlacedNodes, gltfWithBin, objPolygons, objWithMtl, plyPolygons, pointAndLineFiles, texturedGlb, texturedObj, textureRgba } from '../test/support/model-files.js';
import { encodePng } from '../lib/index.js';

const packageDir = fileURLToPath(new URL('..', import.meta.url));
const root = join(packageDir, '..', '..');
const work = mkdtempSync(join(tmpdir(), 'mellarin-viewer-'));

// Small model files for the steps the tool takes before it renders, written here. A binary STL
// may carry a header (bytes) and an attribute per facet (its colour, with "COLOR=" in the header).
function writeStl(name, facets, { header = [], attributes = [] } = {}) {
  const bytes = new Uint8Array(84 + 50 * facets.length);
  bytes.set(header);
  const view = new DataView(bytes.buffer);
  view.setUint32(80, facets.length, true);
  facets.forEach((corners, i) => {
    corners.flat().forEach((v, k) => view.setFloat32(84 + 50 * i + 12 + 4 * k, v, true));
    view.setUint16(84 + 50 * i + 48, attributes[i] ?? 0, true);
  });
  return writeModel(name, bytes);
}

function writeModel(name, contents) {
  const path = join(work, name);
  writeFileSync(path, contents);
  return path;
}

// A closed, creased solid (a hexagonal prism with a pyramid on top, z up, wound outwards) whose
// facets carry no normals, so the viewer has to compute them as the tool does (smooth under 40
// degrees, split above). `inward` winds every facet the other way (a closed part of negative
// volume, which the tool turns outwards); `upsideDown` stands it on its apex, which cannot
// stand, and which the tool's resting test, turning models onto a side but never over, leaves
// for a side it can stand on.
function creasedSolidFacets({ inward = false, upsideDown = false } = {}) {
  const ring = (z, r) => Array.from({ length: 6 }, (_, k) => [r * Math.cos((k * Math.PI) / 3), r * Math.sin((k * Math.PI) / 3), z]);
  const low = ring(0, 1);
  const high = ring(1.2, 1);
  const apex = [0, 0, 1.9];
  let facets = [];
  for (let k = 0; k < 6; ++k) {
    const n = (k + 1) % 6;
    facets.push([low[k], low[n], high[n]], [low[k], high[n], high[k]], [high[k], high[n], apex], [low[n], low[k], [0, 0, 0]]);
  }
  // Mirroring z reverses the facing, so the corners swap too; inward swaps them (once more).
  if (upsideDown) facets = facets.map((f) => f.map(([x, y, z]) => [x, y, -z]));
  if (upsideDown !== inward) facets = facets.map(([a, b, c]) => [a, c, b]);
  return facets;
}

function creasedSolidStl(name, options) {
  return writeStl(name, creasedSolidFacets(options));
}

// The creased solid with facet colours: every other facet its own 5-bit colour, the rest the
// header's default (bit 15), so corners shared by facets of two colours stay two vertices.
function colouredSolidStl() {
  const header = [...new TextEncoder().encode('binary STL COLOR='), 200, 100, 50, 255];
  const facets = creasedSolidFacets();
  const attributes = facets.map((_, i) => (i % 2 === 0 ? 0x8000 : (31 - i) | (i % 32) << 5 | 8 << 10));
  return writeStl('coloured.stl', facets, { header, attributes });
}

// The creased solid as text STL whose facet normals all point along +x (wrong for most): the
// import drops them, so it must look as the binary file does.
function creasedSolidTextStl() {
  const lines = ['solid creased'];
  for (const corners of creasedSolidFacets()) {
    lines.push('  facet normal 1 0 0', '    outer loop');
    for (const corner of corners) lines.push(`      vertex ${corner.map((v) => Math.fround(v)).join(' ')}`);
    lines.push('    endloop', '  endfacet');
  }
  lines.push('endsolid creased', '');
  return writeModel('creased-text.stl', lines.join('\n'));
}

// A cube as text PLY with a normal per face corner. The second triangle of each face takes an
// exact copy of one corner (which welds into it) and a copy of another whose normal leans by
// 1e-6 (which must stay a vertex of its own: the weld is exact); one colour out of range makes
// the file's colours unusable, so the cube takes the base colour.
function cubePly() {
  const faces = [
    [[1, 0, 0], [0, 1, 0], [0, 0, 1]], [[-1, 0, 0], [0, 0, 1], [0, 1, 0]],
    [[0, 1, 0], [0, 0, 1], [1, 0, 0]], [[0, -1, 0], [1, 0, 0], [0, 0, 1]],
    [[0, 0, 1], [1, 0, 0], [0, 1, 0]], [[0, 0, -1], [0, 1, 0], [1, 0, 0]],
  ];
  const vertices = [];
  const triangles = [];
  const add = (position, normal, color) => vertices.push([...position, ...normal, ...color].join(' ')) - 1;
  faces.forEach(([n, u, v], f) => {
    const at = (su, sv) => [0, 1, 2].map((k) => n[k] + su * u[k] + sv * v[k]);
    const color = f === 4 ? [1.5, 0.5, 0.5] : [0.9, 0.2, 0.1];
    const a = add(at(-1, -1), n, color);
    const b = add(at(1, -1), n, color);
    const c = add(at(1, 1), n, color);
    const d = add(at(-1, 1), n, color);
    const aCopy = add(at(-1, -1), n, color);
    const cLeaning = add(at(1, 1), [0, 1, 2].map((k) => n[k] + 1e-6 * u[k]), color);
    triangles.push([a, b, c], [aCopy, cLeaning, d]);
  });
  const header = ['ply', 'format ascii 1.0', `element vertex ${vertices.length}`,
    ...['x', 'y', 'z', 'nx', 'ny', 'nz', 'red', 'green', 'blue'].map((name) => `property float ${name}`),
    `element face ${triangles.length}`, 'property list uchar int vertex_indices', 'end_header'];
  return writeModel('cube.ply', [...header, ...vertices, ...triangles.map((t) => `3 ${t.join(' ')}`), ''].join('\n'));
}

// A sphere as OBJ with shared vertices and no normals, which the tool shades smooth; with
// `normalsAbove`, the faces above that height name normals (tilted, so that they show) and
// the others none.
function sphereObj({ normalsAbove = null } = {}) {
  const lines = [];
  const rows = 10;
  const columns = 16;
  for (let i = 0; i <= rows; ++i) {
    for (let j = 0; j < columns; ++j) {
      const u = (i / rows) * Math.PI;
      const v = (j / columns) * 2 * Math.PI;
      lines.push(`v ${(Math.sin(u) * Math.cos(v)).toFixed(6)} ${Math.cos(u).toFixed(6)} ${(Math.sin(u) * Math.sin(v)).toFixed(6)}`);
    }
  }
  const at = (i, j) => i * columns + (j % columns) + 1;
  if (normalsAbove !== null) lines.push('vn 0.3 1 0', 'vn -0.2 0.9 0.4');
  for (let i = 0; i < rows; ++i) {
    for (let j = 0; j < columns; ++j) {
      const corners = [at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i + 1, j)];
      const withNormals = normalsAbove !== null && Math.cos(((i + 0.5) / rows) * Math.PI) > normalsAbove;
      lines.push(`f ${corners.map((c, k) => (withNormals ? `${c}//${1 + (k % 2)}` : c)).join(' ')}`);
    }
  }
  return writeModel(normalsAbove === null ? 'sphere.obj' : 'half-normals.obj', `${lines.join('\n')}\n`);
}

// An open, corrugated sheet (z up) wound to face down: from above the camera sees the backs of
// half its strips and the fronts of the others, which share the ridge and valley vertices.
function corrugatedSheetStl() {
  const xs = Array.from({ length: 9 }, (_, k) => -1 + k / 4);
  const zs = xs.map((_, k) => (k % 2 === 0 ? 0 : 0.5));
  const facets = [];
  for (let k = 0; k + 1 < xs.length; ++k) {
    const a = [xs[k], -1, zs[k]];
    const b = [xs[k + 1], -1, zs[k + 1]];
    const c = [xs[k + 1], 1, zs[k + 1]];
    const d = [xs[k], 1, zs[k]];
    facets.push([a, c, b], [a, d, c]);
  }
  return writeStl('corrugated-sheet.stl', facets);
}

// A scan's worth of points (a PLY file without faces) on a wavy patch, with colours; one point
// is repeated, so its octahedron welds into the first one's.
function pointCloudPly() {
  const vertices = [];
  for (let i = 0; i < 12; ++i) {
    for (let j = 0; j < 10; ++j) {
      const x = i / 11 - 0.5;
      const y = j / 9 - 0.5;
      vertices.push([x, y, 0.15 * Math.sin(6 * x) * Math.cos(5 * y), 40 + 15 * i, 250 - 20 * j, 128]);
    }
  }
  vertices.push(vertices[37]);
  const header = ['ply', 'format ascii 1.0', `element vertex ${vertices.length}`,
    ...['x', 'y', 'z'].map((name) => `property float ${name}`),
    ...['red', 'green', 'blue'].map((name) => `property uchar ${name}`), 'end_header'];
  return writeModel('points.ply', [...header, ...vertices.map((v) => v.join(' ')), ''].join('\n'));
}

// Binary STL is read by the viewer itself, text STL by the package's reader, PLY, OBJ and glTF
// by the three.js loaders (MTL files by the package); the viewer then welds the corners as the
// program's import does and colours them by the materials as the program does (textures,
// which the viewer does not sample yet, are where the two part: none of these files has one).
const testModels = '/usr/share/assimp/models';
const texturePng = await encodePng(textureRgba());
const primitives = pointAndLineFiles(work);
const jpegFolder = join(work, 'jpeg');
mkdirSync(jpegFolder);
const models = [
  // Its facet normals (many against the winding) are dropped: STL corners weld by position.
  { name: 'Spider_binary.stl (facet normals dropped, corners welded by position)', path: `${testModels}/STL/Spider_binary.stl` },
  { name: 'creased.stl (computed normals)', path: creasedSolidStl('creased.stl') },
  { name: 'creased-inward.stl (a closed part wound inwards)', path: creasedSolidStl('creased-inward.stl', { inward: true }) },
  { name: 'creased-upside-down.stl (up axis by the resting test: onto a side, never over)', path: creasedSolidStl('creased-upside-down.stl', { upsideDown: true }) },
  { name: 'corrugated-sheet.stl (an open sheet seen from both sides, 3 x 3 samples)', path: corrugatedSheetStl(), settings: { ssaa: 3 } },
  { name: 'coloured.stl (facet colours, corners welded by position and colour)', path: colouredSolidStl() },
  { name: 'creased-text.stl (text STL, facet normals dropped)', path: creasedSolidTextStl() },
  { name: 'bunny.ply', path: join(root, 'tools', 'samples', 'bunny.ply') },
  { name: 'cube.ply (file normals, exact weld, colours out of range dropped)', path: cubePly() },
  { name: 'points.ply (points only: small solids)', path: pointCloudPly() },
  { name: 'float-color.ply (vertex colours)', path: `${testModels}/PLY/float-color.ply` },
  // PLY faces of more than three corners cut as the program's importer cuts them (the loader keeps
  // faces of three and four corners and fans quadrilaterals from their first corner).
  { name: 'mixed.ply (binary, big-endian: pentagons beside triangles)', files: plyPolygons(work, 'mixed.ply', { shape: 'mixed', format: 'binary_big_endian', flags: true }) },
  { name: 'quads.ply (concave quadrilaterals, the concave corner at 1 and at 3)', files: plyPolygons(work, 'quads.ply', { shape: 'quads' }) },
  { name: 'firsts.ply (faces starting from the vertex the face before starts from)', files: plyPolygons(work, 'firsts.ply', { shape: 'firsts' }) },
  { name: 'pentagons.ply (text, pentagons alone)', files: plyPolygons(work, 'pentagons.ply') },
  { name: 'large.ply (binary, little-endian: a face of 300 corners split by halves beside a pentagon)', files: plyPolygons(work, 'large.ply', { shape: 'large', format: 'binary_little_endian', countType: 'uint' }) },
  { name: 'WusonOBJ.obj', path: `${testModels}/OBJ/WusonOBJ.obj` },
  { name: 'sphere.obj (no normals in the file: computed smooth, not the loader\'s flat ones)', path: sphereObj() },
  { name: 'half-normals.obj (normals for the top half\'s faces only)', path: sphereObj({ normalsAbove: 0 }) },
  // Opened together with the files they refer to: material colours from the MTL file and the
  // glTF materials (named ones only), buffers beside the model or inside a GLB.
  { name: 'cube.obj with cube.mtl (material colours)', files: objWithMtl(work) },
  { name: 'box.gltf with box.bin (a named and an unnamed material, a node moved)', files: gltfWithBin(work) },
  { name: 'box.glb (the same, one file)', files: glb(work) },
  { name: 'placed.glb (nested, turned, scaled and mirrored nodes, composed in float as the program does)', files: gltfPlacedNodes(work) },
  // Triangle strips, without and with indices: cut into triangles in the program's order.
  ...['04', '11'].map((n) => {
    const base = `${testModels}/glTF2/glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_${n}`;
    return { name: `Mesh_PrimitiveMode_${n}.gltf (a triangle strip${n === '11' ? ' with indices' : ''})`, files: [`${base}.gltf`, `${base}.bin`] };
  }),
  // Textures, PNG beside the model or inside it, sampled per vertex as the program samples them.
  // (Textured triangles split for the picture's pixels, as the program splits them.)
  { name: 'textured.obj with its MTL and PNG files (tinted and plain, repeating)', files: texturedObj(work, texturePng) },
  { name: 'textured.glb (the PNG inside)', files: texturedGlb(work, texturePng) },
  { name: 'textured.obj with a JPEG texture', files: texturedObj(jpegFolder, readFileSync(`${testModels}/3DS/IMAGE1.jpg`)) },
  // OBJ faces cut as the program's importer cuts them, each face's corners shared by its triangles.
  { name: 'polygons.obj with its MTL and PNG files (a concave quadrilateral, larger faces)', files: objPolygons(work, texturePng) },
  { name: 'box_longline.obj (a face of 936 corners among quadrilaterals)', path: `${testModels}/OBJ/box_longline.obj` },
  // File normals of -0 kept as the importer keeps them (its normal matrix has signed zeros), so
  // that the weld after the texture detail keeps the same vertices apart.
  { name: 'spider.obj with its MTL and JPEG files', files: ['spider.obj', 'spider.mtl', 'SpiderTex.jpg', 'drkwood2.jpg', 'engineflare1.jpg', 'wal67ar_small.jpg', 'wal69ar_small.jpg'].map((name) => `${testModels}/OBJ/${name}`) },
  // COLLADA, read with xmldom in the worker: material colours, a declared up axis and unit,
  // vertex colours.
  { name: 'box.dae (two materials)', files: colladaBox(work) },
  { name: 'box-z-up.dae (Z_UP, half-metre units)', files: colladaBox(work, { zUp: true }) },
  { name: 'kwxport_test_vcolors.dae (vertex colours)', path: `${testModels}/Collada/kwxport_test_vcolors.dae` },
  // Polygons cut and node transforms computed as the program's importer does.
  { name: 'plates.dae (polygons to cut, nested and instanced nodes, +x up)', files: colladaScene(work) },
  { name: 'duck.dae with duckCM.tga (polygons, a TGA texture, centimetres)', files: [`${testModels}/Collada/duck.dae`, `${testModels}/Collada/duckCM.tga`] },
  { name: 'teapots.DAE (a <p> per polygon, placed nodes, +z up)', path: `${testModels}/Collada/teapots.DAE` },
  // Points and lines only: the program's small solids.
  { name: 'points.obj (points only, coloured)', files: primitives.points },
  { name: 'lines.obj (a polyline and segments)', files: primitives.lines },
  { name: 'dense-cloud.ply (solids sized by the spacing)', files: primitives.cloud },
].map((model) => ({ ...model, path: model.path ?? model.files[0], files: model.files ?? [model.path] }));

function findTool() {
  if (process.env.MELLARIN_RENDER) return process.env.MELLARIN_RENDER;
  const found = [];
  for (const pattern of ['build-native', 'build', 'build-release']) {
    const candidate = join(root, pattern, 'tools', 'mellarin-render', 'mellarin-render');
    try {
      found.push([statSync(candidate).mtimeMs, candidate]);
    } catch {
      // not built there
    }
  }
  if (found.length === 0) throw new Error('mellarin-render not found: build it or set MELLARIN_RENDER');
  return found.sort().at(-1)[1];
}

// What mellarin-render itself is linked with (its static parts, the library, the importer and
// what they need), read from the Ninja build beside it, so the probe links as the program does
// whatever the program comes to need.
function programLinkLibraries(build) {
  const ninja = readFileSync(join(build, 'build.ninja'), 'utf8');
  const block = ninja.slice(ninja.indexOf('build tools/mellarin-render/mellarin-render:'));
  const line = /^\s*LINK_LIBRARIES = (.*)$/m.exec(block);
  if (!line) throw new Error(`no link line for mellarin-render in ${build}/build.ninja`);
  return line[1].trim().split(/\s+/).filter(Boolean)
    .map((item) => (item.startsWith('-') || item.startsWith('/') ? item : join(build, item)));
}

// The program's own steps (test/support/tool_calls_probe.cpp), built against the static parts
// beside the mellarin-render that MELLARIN_RENDER names.
let callsProbe = null;
function toolCalls(model, settings) {
  if (callsProbe === null) {
    const build = dirname(dirname(dirname(findTool())));
    callsProbe = join(work, 'tool_calls_probe');
    execFileSync(process.env.CXX ?? 'c++', ['-std=c++17', '-O2', '-ffp-contract=off', '-o', callsProbe,
      `-I${join(root, 'tools')}`, `-I${join(root, 'include')}`,
      join(packageDir, 'test', 'support', 'tool_calls_probe.cpp'), ...programLinkLibraries(build), '-pthread'],
    { stdio: 'inherit', timeout: 300_000 });
  }
  const out = mkdtempSync(join(work, 'calls-'));
  execFileSync(callsProbe, [model, String(settings.width), String(settings.height), String(settings.ssaa),
    String(settings.view[0]), String(settings.view[1]), out], { stdio: 'inherit', timeout: 120_000 });
  const read = (name, Type) => {
    const bytes = readFileSync(join(out, name));
    return new Type(bytes.buffer, bytes.byteOffset, bytes.length / Type.BYTES_PER_ELEMENT);
  };
  const calls = readFileSync(join(out, 'params.txt'), 'utf8').trim().split('\n').map((line) => {
    const v = line.trim().split(/\s+/).map((t) => Math.fround(Number(t)));
    return {
      width: v[0], height: v[1], eye: v.slice(2, 5), target: v.slice(5, 8), up: v.slice(8, 11), fov: v[11],
      light: v.slice(12, 15), ambient: v[15], diffuse: v[16], baseColor: v.slice(17, 20), background: v.slice(20, 23),
      shadows: v[23] === 1,
    };
  });
  return {
    positions: read('positions.f32', Float32Array),
    normals: read('normals.f32', Float32Array),
    colors: read('colors.f32', Float32Array),
    indices: read('indices.u32', Uint32Array),
    calls,
  };
}

function firstUnequal(a, b) {
  if (a.length !== b.length) return `lengths ${a.length} vs ${b.length}`;
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return `first at ${i}: ${a[i]} vs ${b[i]}`;
  return null;
}

// The recorded arrays and parameter records against the program's (numbers compared as values:
// a zero's sign changes no byte of a picture).
function assertToolCalls(record, model, settings, what) {
  const tool = toolCalls(model, settings);
  const ours = {
    positions: floatsOf(record.positions),
    normals: floatsOf(record.normals),
    colors: record.colors === null ? new Float32Array(0) : floatsOf(record.colors),
    indices: indicesOf(record.indices),
  };
  for (const name of ['positions', 'normals', 'colors', 'indices']) {
    assert.equal(firstUnequal(ours[name], tool[name]), null, `${what}: ${name} against the program's`);
  }
  assert.deepEqual(record.calls.map((call) => call.params), tool.calls, `${what}: parameter records against the program's`);
}

// The tool's picture of one file, rendered alone (as the viewer renders it).
function nativePicture(model, settings) {
  const out = join(work, `native-${Date.now()}.png`);
  execFileSync(findTool(), [model, '-o', out, '--size', `${settings.width}x${settings.height}`,
    '--ssaa', String(settings.ssaa), '--view', settings.view.map(String).join(',')], { stdio: 'inherit', timeout: 120_000 });
  const png = PNG.sync.read(readFileSync(out));
  return { width: png.width, height: png.height, rgba: new Uint8Array(png.data) };
}

function firstDifference(a, b, width) {
  for (let i = 0; i < Math.min(a.length, b.length); ++i) {
    if (a[i] !== b[i]) {
      const p = i >> 2;
      return `first difference at (${p % width}, ${Math.floor(p / width)}) channel ${i & 3}: ${a[i]} vs ${b[i]}`;
    }
  }
  return `lengths ${a.length} vs ${b.length}`;
}

let server;
let browser;
before(async () => {
  server = await serve(join(packageDir, 'viewer'));
  browser = await launchBrowser(join(work, 'profile'));
});
after(async () => {
  await browser?.close();
  await server?.close();
  rmSync(work, { recursive: true, force: true });
});

// The picture on show and the page's record of the library calls behind it, arrays as base64.
async function pictureOnPage(page) {
  await page.waitForSelector('#picture[data-state="ready"]', { timeout: 120_000 });
  return page.evaluate(() => {
    const base64 = (array) => {
      const bytes = new Uint8Array(array.buffer, array.byteOffset, array.byteLength);
      let binary = '';
      for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return btoa(binary);
    };
    const canvas = document.getElementById('picture');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const r = window.mellarinViewerRecord;
    const record = r && {
      positions: base64(r.positions),
      indices: base64(r.indices),
      normals: base64(r.normals),
      colors: r.colors && base64(r.colors),
      calls: r.calls.map((c) => ({ ...c, rgba: base64(c.rgba) })),
    };
    return { width: canvas.width, height: canvas.height, rgba: base64(data), view: canvas.dataset.view, record };
  });
}

const bytesOf = (text) => new Uint8Array(Buffer.from(text, 'base64'));
const floatsOf = (text) => {
  const bytes = bytesOf(text);
  return new Float32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4);
};
const indicesOf = (text) => {
  const bytes = bytesOf(text);
  return new Uint32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4);
};

function assertSamePicture(shown, tool, what) {
  assert.deepEqual([shown.width, shown.height], [tool.width, tool.height], `${what}: size against mellarin-render`);
  assertSameBytes(bytesOf(shown.rgba), tool.rgba, tool.width, `${what}: against mellarin-render`);
}

function assertSameBytes(ours, theirs, width, what) {
  assert.ok(Buffer.from(ours).equals(Buffer.from(theirs)), `${what}: ${firstDifference(ours, theirs, width)}`);
}

function modelPixels(rgba, background) {
  let model = 0;
  for (let i = 0; i < rgba.length; i += 4) {
    if (rgba[i] !== background[0] || rgba[i + 1] !== background[1] || rgba[i + 2] !== background[2]) ++model;
  }
  return model;
}

// Each library call the page recorded, made again with the native library: equal pictures and
// counters. The picture on the page must then be the viewer's average of the native pictures,
// so that the record is the one behind what the page shows.
async function assertLibraryCallsRepeat(shown, settings, what) {
  const { pictureFromCalls } = await import('../lib/model/pipeline.js');
  const { record } = shown;
  assert.ok(record, `${what}: the page kept no record of its library calls`);
  const arrays = {
    positions: floatsOf(record.positions),
    indices: indicesOf(record.indices),
    normals: floatsOf(record.normals),
    colors: record.colors === null ? null : floatsOf(record.colors),
  };
  const native = python({ renders: record.calls.map((call) => ({ ...arrays, ...call.params })) }).renders;
  const nativeCalls = record.calls.map((call, k) => {
    const { width, height } = call.params;
    const where = `${what}, library call ${k + 1} of ${record.calls.length} (${width}x${height})`;
    assertSameBytes(bytesOf(call.rgba), native[k].rgba, width, `${where}: WebAssembly against native`);
    assert.deepEqual([call.hitPixels, call.shadowedPixels], native[k].stats.slice(2, 4), `${where}: counters`);
    return { ...call, rgba: native[k].rgba, hitPixels: native[k].stats[2], shadowedPixels: native[k].stats[3] };
  });
  const expected = pictureFromCalls(nativeCalls, settings.ssaa);
  assert.deepEqual([shown.width, shown.height], [expected.width, expected.height], `${what}: size`);
  assertSameBytes(bytesOf(shown.rgba), expected.rgba, expected.width, `${what}: the picture on the page`);
  const model = modelPixels(expected.rgba, [255, 255, 255]);
  assert.ok(model > 100, `${what}: the model is in the picture (${model} pixels)`);
}

for (const model of models) {
  test(`viewer picture of ${model.name}: its library calls are the program's and give the native library's bytes; it equals mellarin-render's`,
    { timeout: 300_000, ...nativeTestOptions() }, async () => {
      const settings = { width: 192, height: 144, ssaa: 2, view: [45, 30], ...model.settings };
      const page = await browser.newPage();
      const errors = [];
      page.on('pageerror', (error) => errors.push(error.message));
      page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
      try {
        await page.goto(`${server.url}index.html?width=${settings.width}&height=${settings.height}&ssaa=${settings.ssaa}&record=1`);
        const input = await page.waitForSelector('#file');
        await input.uploadFile(...model.files);
        const first = await pictureOnPage(page);
        assert.deepEqual(JSON.parse(first.view), settings.view);
        await assertLibraryCallsRepeat(first, settings, `${model.name}, iso view`);
        assertToolCalls(first.record, model.path, settings, `${model.name}, iso view`);
        assertSamePicture(first, nativePicture(model.path, settings), `${model.name}, iso view`);

        // Turn the model by dragging; the full picture after release is checked the same way.
        const box = await (await page.$('#picture')).boundingBox();
        await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
        await page.mouse.down();
        for (let step = 1; step <= 5; ++step) {
          await page.mouse.move(box.x + box.width / 2 + 12 * step, box.y + box.height / 2 - 5 * step);
        }
        await page.mouse.up();
        await page.waitForFunction((before) => document.getElementById('picture').dataset.view !== before, {}, first.view);
        const turned = await pictureOnPage(page);
        const view = JSON.parse(turned.view);
        assert.notDeepEqual(view, settings.view);
        await assertLibraryCallsRepeat(turned, settings, `${model.name}, view ${view}`);
        assertToolCalls(turned.record, model.path, { ...settings, view }, `${model.name}, view ${view}`);
        assertSamePicture(turned, nativePicture(model.path, { ...settings, view }), `${model.name}, view ${view}`);
        assert.deepEqual(errors, []);
      } finally {
        await page.close();
      }
    });
}

// The viewer takes the library's SIMD128 module where the browser runs it (Chromium does) and
// the scalar module elsewhere (?module=scalar stands in for such a browser): the same pictures,
// with shadows, colours and textures, each mellarin-render's.
test('the SIMD128 and the scalar module give the viewer the same bytes', { timeout: 300_000, ...nativeTestOptions() }, async () => {
  const settings = { width: 160, height: 120, ssaa: 2, view: [45, 30] };
  const chosen = ['bunny.ply', 'coloured.stl', 'textured.glb', 'points.obj'].map((start) => models.find((m) => m.name.startsWith(start)));
  for (const model of chosen) {
    const tool = nativePicture(model.path, settings);
    for (const [query, expected] of [['', 'simd128'], ['&module=scalar', 'scalar']]) {
      const page = await browser.newPage();
      try {
        await page.goto(`${server.url}index.html?width=${settings.width}&height=${settings.height}&ssaa=${settings.ssaa}${query}`);
        const input = await page.waitForSelector('#file');
        await input.uploadFile(...model.files);
        const shown = await pictureOnPage(page);
        assert.equal(await page.$eval('#picture', (c) => c.dataset.module), expected, `${model.name}: the module taken`);
        assertSamePicture(shown, tool, `${model.name}, ${expected} module`);
      } finally {
        await page.close();
      }
    }
  }
});

// The program splits textured triangles for the picture's pixels, so a new size is a new mesh:
// the viewer prepares the model again, and the picture is the program's at the new size.
test('a textured model shown at a new size is split again for it', { timeout: 300_000, ...nativeTestOptions() }, async () => {
  const files = texturedObj(mkdtempSync(join(work, 'resize-')), texturePng);
  const page = await browser.newPage();
  try {
    await page.goto(`${server.url}index.html?width=96&height=72&ssaa=2&record=1`);
    await (await page.waitForSelector('#file')).uploadFile(...files);
    const small = await pictureOnPage(page);
    assertSamePicture(small, nativePicture(files[0], { width: 96, height: 72, ssaa: 2, view: [45, 30] }), 'textured.obj at 96 x 72');
    await page.$eval('#height', (input) => { input.value = '200'; input.dispatchEvent(new Event('change')); });
    await page.$eval('#width', (input) => { input.value = '240'; input.dispatchEvent(new Event('change')); });
    await page.waitForFunction(() => document.getElementById('picture').width === 240 && document.getElementById('picture').height === 200 &&
      document.getElementById('picture').dataset.state === 'ready', { timeout: 120_000 });
    const large = await pictureOnPage(page);
    assertSamePicture(large, nativePicture(files[0], { width: 240, height: 200, ssaa: 2, view: [45, 30] }), 'textured.obj at 240 x 200');
    assert.ok(floatsOf(large.record.positions).length > floatsOf(small.record.positions).length, 'more pieces for more pixels');
  } finally {
    await page.close();
  }
});
