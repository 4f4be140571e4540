// readModel and renderModel: model files (several together where the model refers to others:
// materials, buffers, PNG and JPEG textures) give mellarin-render's picture byte for byte; the ways of giving files agree; what is missing
// or wrong is refused by name. And render() takes readModel's result spread in.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { PNG } from 'pngjs';

import { encodePng, fitCamera, load, ModelError, readModel, render, renderModel } from '../lib/index.js';
import { colladaBox, colladaScene, glb, gltfPlacedNodes, gltfPointsAndLines, gltfWithBin, objPolygons, objWithMtl, plyPolygons, pointAndLineFiles, texturedGlb, texturedObj, textureRgba } from './support/model-files.js';
import { root, tool, toolTestOptions } from './support/native.js';

const work = mkdtempSync(join(tmpdir(), 'mellarin-read-model-'));
before(() => load());
after(() => rmSync(work, { recursive: true, force: true }));

const texturePng = await encodePng(textureRgba());
const brokenFolder = join(work, 'broken-texture');
mkdirSync(brokenFolder);
const jpegFolder = join(work, 'jpeg-texture');
mkdirSync(jpegFolder);
const jpegTexture = '/usr/share/assimp/models/3DS/IMAGE1.jpg';
const holesFolder = join(work, 'holes');
mkdirSync(holesFolder);
const percentFolder = join(work, 'percent');
mkdirSync(percentFolder);
const holesPng = await encodePng(textureRgba(16, 12, { holes: true }));
const primitives = pointAndLineFiles(work);
const colladaModels = '/usr/share/assimp/models/Collada';
const models = [
  ['a COLLADA file with two coloured materials', colladaBox(work)],
  ['a COLLADA file declared Z_UP in half-metre units', colladaBox(work, { zUp: true })],
  ['a COLLADA file with vertex colours', [`${colladaModels}/kwxport_test_vcolors.dae`]],
  ['a COLLADA file of polygons to triangulate', [`${colladaModels}/cube_triangulate.dae`]],
  ['a COLLADA scene of polygons to cut, nested and instanced nodes, +x up', colladaScene(work)],
  ['a textured COLLADA file (polygons, a TGA texture, centimetres)', [`${colladaModels}/duck.dae`, `${colladaModels}/duckCM.tga`]],
  ['a COLLADA sphere of quadrilaterals', [`${colladaModels}/sphere.dae`]],
  ['a COLLADA file of three placed teapots (a <p> per polygon, +z up, decimal commas)', [`${colladaModels}/teapots.DAE`]],
  ['a COLLADA file with a mesh bound to no material (and a texture out of reach)', [`${colladaModels}/earthCylindrical.DAE`]],
  ['a COLLADA file without asset or materials', [`${colladaModels}/cube_emptyTags.dae`]],
  ['a COLLADA file of one concave polygon of 66 corners', [`${colladaModels}/ConcavePolygon.dae`]],
  ['an OBJ file of points only (coloured small solids)', primitives.points],
  ['an OBJ file of lines only (a polyline and segments as prisms)', primitives.lines],
  ['a dense PLY cloud (solids sized by the points\' spacing)', primitives.cloud],
  ['an OBJ file with its MTL and PNG files (textures tinted and plain)', texturedObj(work, texturePng)],
  ['a GLB file with a PNG inside', texturedGlb(work, texturePng)],
  ['an OBJ file whose PNG file is damaged (the material colours stand in)', texturedObj(brokenFolder, texturePng.subarray(0, 60))],
  ['an OBJ file with a JPEG texture', texturedObj(jpegFolder, readFileSync(jpegTexture))],
  ['a GLB file with a JPEG inside', texturedGlb(jpegFolder, readFileSync(jpegTexture))],
  ['an OBJ file whose PNG has transparent texels (cut out)', texturedObj(holesFolder, holesPng)],
  ['a GLB file whose material is a MASK (cut out) and another that blends', texturedGlb(holesFolder, holesPng, { name: 'mask.glb', mask: true })],
  ['an OBJ file with its MTL file (material colours)', objWithMtl(work)],
  ['a textured OBJ file of faces the importer cuts its own way (a concave quadrilateral, larger faces)', objPolygons(work, texturePng)],
  ['an OBJ face of 66 corners (ear-clipped)', ['/usr/share/assimp/models/OBJ/concave_polygon.obj', '/usr/share/assimp/models/OBJ/concave_polygon.mtl']],
  ['an OBJ face of 936 corners (split by halves) among quadrilaterals', ['/usr/share/assimp/models/OBJ/box_longline.obj']],
  ['an OBJ file of faces, lines and points together (the faces are drawn)', ['/usr/share/assimp/models/OBJ/testmixed.obj']],
  ['an OBJ file naming an MTL file that is not there (the one named as the OBJ file stands in)', ['cube_mtllib_after_g.obj', 'cube_mtllib_after_g.mtl'].map((name) => `/usr/share/assimp/models/OBJ/${name}`)],
  ['an OBJ file with normals of -0, its MTL file and five JPEG textures', ['spider.obj', 'spider.mtl', 'SpiderTex.jpg', 'drkwood2.jpg', 'engineflare1.jpg', 'wal67ar_small.jpg', 'wal69ar_small.jpg'].map((name) => `/usr/share/assimp/models/OBJ/${name}`)],
  ['a glTF file with its buffer (a named and an unnamed material)', gltfWithBin(work)],
  ['a glTF file whose buffer\'s name holds a % that starts no escape', gltfWithBin(percentFolder, { binName: 'box%ZZ.bin' })],
  ['a GLB file', glb(work)],
  ['a GLB file of nested, turned, scaled and mirrored nodes', gltfPlacedNodes(work)],
  ...gltfPointsAndLines(work).map((path) => [`a glTF file of points and lines only (${basename(path)})`, [path]]),
  ['a PLY file', [join(root, 'tools', 'samples', 'bunny.ply')]],
  ['a PLY file with a header line that is no declaration (the importer passes over it)', ['/usr/share/assimp/models/PLY/Wuson.ply']],
  // PLY faces of more than three corners cut as the importer cuts them.
  ['a text PLY file of pentagons', plyPolygons(work, 'pentagons.ply')],
  ['a binary PLY file of pentagons (little-endian, uint counts, ushort corners)', plyPolygons(work, 'pentagons-le.ply', { format: 'binary_little_endian', countType: 'uint', indexType: 'ushort' })],
  ['a binary PLY file of pentagons beside triangles (big-endian, a face property ahead of the corners)', plyPolygons(work, 'mixed-be.ply', { shape: 'mixed', format: 'binary_big_endian', flags: true })],
  ['a text PLY file of pentagons beside triangles (char counts, a face property)', plyPolygons(work, 'mixed.ply', { shape: 'mixed', countType: 'char', indexType: 'uint', flags: true })],
  ['a text PLY file of concave quadrilaterals (the concave corner at 1 and at 3)', plyPolygons(work, 'quads.ply', { shape: 'quads' })],
  ['a binary PLY file of concave quadrilaterals (little-endian, short corners)', plyPolygons(work, 'quads-le.ply', { shape: 'quads', format: 'binary_little_endian', indexType: 'short' })],
  ['a binary PLY face of 300 corners (split by halves) beside a pentagon (big-endian, ushort counts)', plyPolygons(work, 'large-be.ply', { shape: 'large', format: 'binary_big_endian', countType: 'ushort' })],
  ['a binary STL file', ['/usr/share/assimp/models/STL/Spider_binary.stl']],
];

function toolPicture(path, { width, height, ssaa, view }) {
  const out = join(work, 'tool.png');
  execFileSync(tool, [path, '-o', out, '--size', `${width}x${height}`, '--ssaa', String(ssaa), '--view', view.join(',')],
    { stdio: 'inherit', timeout: 120_000 });
  const png = PNG.sync.read(readFileSync(out));
  return { width: png.width, height: png.height, rgba: new Uint8Array(png.data) };
}

describe('renderModel gives mellarin-render\'s bytes', toolTestOptions(), () => {
  for (const [what, files, options = {}] of models) {
    test(what, options, async () => {
      for (const settings of [{ width: 120, height: 90, ssaa: 2, view: [45, 30] }, { width: 64, height: 80, ssaa: 3, view: [-120, 15] }]) {
        const ours = await renderModel(files, settings);
        const theirs = toolPicture(files[0], settings);
        assert.deepEqual([ours.width, ours.height], [theirs.width, theirs.height]);
        assert.ok(Buffer.from(ours.rgba).equals(Buffer.from(theirs.rgba)), `${what}, ${JSON.stringify(settings)}`);
        assert.ok(ours.hitPixels > 0);
      }
    });
  }
});

test('materials give colours: the MTL file\'s and the named glTF material\'s, not the others', async () => {
  const cube = await readModel(objWithMtl(work));
  const colours = new Set();
  for (let v = 0; v < cube.hasColor.length; ++v) if (cube.hasColor[v]) colours.add([...cube.colors.subarray(3 * v, 3 * v + 3)].join(' '));
  assert.deepEqual([...colours].sort(), [[0.2, 0.8, 0.3], [0.9, 0.1, 0.1]].map((c) => c.map(Math.fround).join(' ')));
  assert.ok(cube.hasColor.includes(0), 'faces of the stock grey, the black with a highlight and the undefined material take none');
  // Without its MTL file the cube has no colours at all.
  assert.ok((await readModel(objWithMtl(work)[0])).hasColor.every((known) => known === 0));
  const box = await readModel(glb(work));
  assert.ok(box.hasColor.includes(1) && box.hasColor.includes(0));
});

test('files given as paths, {name, data} and Blobs read alike', async () => {
  const paths = gltfWithBin(work);
  const named = paths.map((path) => ({ name: path.split('/').pop(), data: readFileSync(path) }));
  const blobs = paths.map((path) => new File([readFileSync(path)], path.split('/').pop()));
  const reference = await readModel(paths);
  assert.deepEqual(await readModel(named), reference);
  assert.deepEqual(await readModel(blobs), reference);
  assert.deepEqual(await readModel([paths[1], paths[0]]), reference, 'the model is found among the files in any order');
  assert.equal(reference.name, 'box.gltf');
});

test('render takes readModel\'s result spread in, vertices without a colour in the base colour', async () => {
  const mesh = await readModel(objWithMtl(work));
  const camera = fitCamera(mesh.positions, mesh.indices, { width: 40, height: 30 });
  const spread = render({ ...mesh, width: 40, height: 30, baseColor: [0, 0, 1], ...camera });
  const colors = mesh.colors.slice();
  mesh.hasColor.forEach((known, v) => { if (!known) colors.set([0, 0, 1], 3 * v); });
  const { positions, normals, indices } = mesh;
  assert.deepEqual(spread, render({ positions, normals, indices, colors, width: 40, height: 30, baseColor: [0, 0, 1], ...camera }));
});

// What the picture may miss is said, naming the file: a texture or MTL file the model names but
// that was not given, or that cannot be decoded; nothing when every file is there.
describe('readModel says what the picture may miss', () => {
  const [obj, mtl, png] = texturedObj(work, texturePng);
  const broken = texturedObj(brokenFolder, texturePng.subarray(0, 60));
  const [cube] = objWithMtl(work);
  const textured = texturedGlb(work, texturePng);
  const cases = [
    ['every file given', [obj, mtl, png], []],
    ['the texture left out', [obj, mtl], ["texture.png was not given: the material's colour stands in for it"]],
    ['a damaged texture', broken, ["texture.png cannot be decoded: the material's colour stands in for it"]],
    ['the MTL file left out', [cube], ['cube.mtl was not given: the materials it holds give no colours']],
    ['a GLB with its texture inside', textured, []],
    ['a COLLADA file without its TGA texture', [`${colladaModels}/duck.dae`], ["duckCM.tga was not given: the material's colour stands in for it"]],
  ];
  for (const [what, files, warnings] of cases) {
    test(what, async () => assert.deepEqual((await readModel(files)).warnings, warnings));
  }
});

describe('readModel and renderModel refuse by name', () => {
  const cases = [
    ['a glTF file without its buffer', () => readModel(gltfWithBin(work)[0]), ModelError, /^box\.gltf needs box\.bin beside it/],
    ['no model among the files', () => readModel([{ name: 'a.mtl', data: new Uint8Array(1) }]), ModelError, /^no model among a\.mtl/],
    ['no files', () => readModel([]), ModelError, /^no model among no files/],
    ['a number for a file', () => readModel([3]), TypeError, /File objects, \{name, data\}/],
    ['data of the wrong kind', () => readModel({ name: 'a.stl', data: 'solid' }), TypeError, /data of a\.stl must be/],
    ['a damaged GLB', () => readModel({ name: 'x.glb', data: Buffer.from('glTF\x02\x00\x00\x00\xff\xff\x00\x00') }), ModelError, /^cannot read x\.glb/],
    ['an unknown option', () => renderModel(objWithMtl(work), { size: 3 }), TypeError, /unknown option "size"/],
    // K x K sub-pictures tile a pixel only for a whole K (mellarin-render takes 1..8).
    ['supersampling by a fraction', () => renderModel(objWithMtl(work), { ssaa: 2.5 }), TypeError, /^ssaa: must be an integer, got 2\.5$/],
    ['supersampling by a number in words', () => renderModel(objWithMtl(work), { ssaa: '2' }), TypeError, /^ssaa: must be an integer, got "2"$/],
    ['supersampling by 9', () => renderModel(objWithMtl(work), { ssaa: 9 }), RangeError, /^ssaa: must lie in 1\.\.8, got 9$/],
    ['supersampling by 0', () => renderModel(objWithMtl(work), { ssaa: 0 }), RangeError, /^ssaa: must lie in 1\.\.8, got 0$/],
    // Colours and light levels as the picture's numbers, not a picture of NaN or of text.
    ['a colour of two numbers', () => renderModel(objWithMtl(work), { color: [1, 0.5] }), RangeError, /^color: expected three numbers, got 2$/],
    ['a background in words', () => renderModel(objWithMtl(work), { background: 'white' }), TypeError, /^background: expected three numbers, got string$/],
    ['an ambient level in words', () => renderModel(objWithMtl(work), { ambient: '0.3' }), TypeError, /^ambient: expected a number, got string$/],
    ['too many triangles', () => readModel(objWithMtl(work), { maxTriangles: 3 }), ModelError, /cube\.obj has 12 triangles; at most 3/],
    ['a COLLADA file that is not well-formed XML', () => readModel({ name: 'x.dae', data: Buffer.from('<COLLADA><asset></COLLADA>') }), ModelError, /^the file is not well-formed XML$/],
    // One corner three times: welded into a single vertex, too few for any triangle.
    ['an STL file whose one triangle is a point', () => renderModel({ name: 'point.stl', data: Buffer.from('solid p\n' +
      'facet normal 0 0 1\nouter loop\nvertex 1 1 1\nvertex 1 1 1\nvertex 1 1 1\nendloop\nendfacet\nendsolid p\n') }),
    ModelError, /^the file holds no triangles the viewer can draw$/],
    // Lengths past the bytes that hold them, in mellarin-render's words (the loader would fail
    // on a typed array of the wrong length).
    ...[
      ['a glTF buffer longer than its file', (json) => { json.buffers[0].byteLength += 8; }, /^the file claims buffer 0 of \d+ bytes but has \d+$/],
      ['a glTF buffer view past its buffer', (json) => { json.bufferViews[1].byteOffset += 4; }, /^the file claims buffer view 1 of \d+ bytes but has \d+$/],
      ['a glTF accessor past its view', (json) => { json.accessors[1].count += 1; }, /^the file claims accessor 1 of \d+ bytes but has \d+$/],
    ].map(([what, edit, message], k) => {
      const folder = join(work, `lengths-${k}`);
      mkdirSync(folder);
      return [what, () => readModel(gltfWithBin(folder, { edit })), ModelError, message];
    }),
    // As mellarin-render says it, whatever the format.
    ...['stl', 'obj', 'ply', 'gltf', 'glb', 'dae'].map((extension) => [`an empty .${extension} file`,
      () => readModel({ name: `empty.${extension}`, data: new Uint8Array(0) }), ModelError, /^the file is empty$/]),
    // The box's eight corners, and a triangle that names a ninth.
    ['a COLLADA polygon that names a corner its source does not have', () => readModel({ name: 'x.dae',
      data: Buffer.from(readFileSync(colladaBox(work)[0], 'utf8').replace('<p>1 2 6 ', '<p>1 2 8 ')) }),
    ModelError, /^invalid data index \(8\/8\) in a polygon of the file$/],
  ];
  for (const [what, call, type, message] of cases) {
    test(what, () => assert.rejects(call(), (error) => error instanceof type && message.test(error.message)));
  }
});
