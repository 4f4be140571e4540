// Compiled (never run) by types.test.mjs: the calls of the README type-check against
// lib/index.d.ts, and the misuses marked @ts-expect-error are rejected.
import { bakeBox, encodePng, fitCamera, load, readModel, readStl, render, renderModel, version, VIEWS } from '../../lib/index.js';

export async function example(file: Uint8Array): Promise<number> {
  await load();
  const { positions, normals, indices } = readStl(file);
  const camera = fitCamera(positions, indices, { view: 'iso', width: 320, height: 240 });
  const picture = render({ positions, normals, indices, width: 320, height: 240, shadows: true, ...camera });
  const rgba: Uint8Array = picture.rgba;
  const png: Uint8Array = await encodePng(picture);
  render({ ...readStl(file), ...camera });
  const model = await readModel(['cube.obj', { name: 'cube.mtl', data: file }]);
  render({ ...model, ...camera });
  const shown = await renderModel(model, { width: 320, height: 240, view: [30, 20], ssaa: 3 });
  await renderModel('model.glb');
  // @ts-expect-error views are angles here
  await renderModel('model.glb', { view: 'iso' });
  const box = bakeBox(1, 2, 3);
  const text: string = version();
  const iso: readonly [number, number] = VIEWS.iso;
  render({ positions: [[0, 0, 0], [1, 0, 0], [0, 1, 0]], eye: [0, 0, 1], target: [0, 0, 0], light: null });
  fitCamera(positions, null, { view: [30, 20] });
  // @ts-expect-error eye is required
  render({ positions, target: [0, 0, 0] });
  // @ts-expect-error shadows is a boolean
  render({ positions, eye: [0, 0, 1], target: [0, 0, 0], shadows: 1 });
  // @ts-expect-error no such view
  fitCamera(positions, null, { view: 'side' });
  // @ts-expect-error the Python spelling is not an option here
  render({ positions, eye: [0, 0, 1], target: [0, 0, 0], base_color: [1, 0, 0] });
  return shown.width + png.length + rgba.length + box.vertexCount + text.length + iso[0];
}
