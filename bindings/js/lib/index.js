// mellarin: render triangle meshes to RGBA pictures with the WebAssembly build of
// libmellarin_core, giving the bytes the C library gives.
//
//   import { load, fitCamera, render } from 'mellarin';
//   await load();
//   const camera = fitCamera(positions, indices, { view: 'iso', width: 320, height: 240 });
//   const { rgba } = render({ positions, indices, width: 320, height: 240, ...camera });
export { load, SIMD128 } from './module.js';
export { render } from './render.js';
export { fitCamera, VIEWS } from './camera.js';
export { bakeBox, version } from './box.js';
export { readStl } from './stl.js';
export { encodePng } from './png.js';
export { readModel, renderModel, ModelError, MODEL_DEFAULTS } from './read-model.js';
