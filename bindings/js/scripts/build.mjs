// npm run build: the WebAssembly modules from the library's sources (CMake with the wasm32-wasi
// toolchain file, see bindings/js/wasm/CMakeLists.txt), copied beside the package's JS files;
// then the viewer's static files: the package and the three.js loaders it parses models with,
// copied into viewer/vendor/ so the viewer needs nothing but a static file server.
//   MELLARIN_WASM_BUILD_DIR  build folder (default bindings/js/build-wasm; the SIMD128 module's
//                            beside it, with -simd128 appended)
//   MELLARIN_JOBS            parallel compile jobs (default 4)
import { execFileSync } from 'node:child_process';
import { copyFileSync, cpSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

const packageDir = fileURLToPath(new URL('..', import.meta.url));
const root = join(packageDir, '..', '..');
const buildDir = process.env.MELLARIN_WASM_BUILD_DIR ?? join(packageDir, 'build-wasm');
const jobs = process.env.MELLARIN_JOBS ?? '4';

function run(command, args) {
  console.log(`+ ${command} ${args.join(' ')}`);
  execFileSync(command, args, { stdio: 'inherit', timeout: 600_000, killSignal: 'SIGKILL' });
}

// The module twice: for any engine, and with SIMD128 (the lane type's vector form), which
// lib/module.js takes where the engine validates SIMD code. Both give the same bytes.
const simdBuildDir = `${buildDir}-simd128`;
for (const [dir, flags] of [[buildDir, []], [simdBuildDir, ['-DMELLARIN_ARCH_FLAGS=-msimd128']]]) {
  if (!existsSync(join(dir, 'build.ninja'))) {
    run('cmake', ['-S', join(packageDir, 'wasm'), '-B', dir, '-G', 'Ninja', '-Wno-dev',
      `-DCMAKE_TOOLCHAIN_FILE=${join(root, 'cmake', 'toolchain-wasm32-wasi.cmake')}`, ...flags]);
  }
}
run('cmake', ['--build', buildDir, '-j', jobs]);
run('cmake', ['--build', simdBuildDir, '-j', jobs, '--target', 'mellarin_wasm']);

for (const [from, name] of [[join(buildDir, 'mellarin.wasm'), 'mellarin.wasm'],
  [join(simdBuildDir, 'mellarin.wasm'), 'mellarin_simd128.wasm'],
  [join(buildDir, 'mellarin_texture.wasm'), 'mellarin_texture.wasm'],
  [join(buildDir, 'mellarin_meshprep.wasm'), 'mellarin_meshprep.wasm']]) {
  const wasm = join(packageDir, 'lib', name);
  copyFileSync(from, wasm);
  const bytes = readFileSync(wasm);
  console.log(`lib/${name}: ${bytes.length} bytes, ${gzipSync(bytes, { level: 9 }).length} gzipped`);
}

// The viewer's copies.
const vendor = join(packageDir, 'viewer', 'vendor');
rmSync(vendor, { recursive: true, force: true });
cpSync(join(packageDir, 'lib'), join(vendor, 'mellarin'), { recursive: true, filter: (path) => !path.endsWith('.d.ts') });
// The package's model files import three.js and xmldom by their bare names, which a module
// worker cannot resolve: point them at the copies below.
for (const name of readdirSync(join(vendor, 'mellarin', 'model'))) {
  const file = join(vendor, 'mellarin', 'model', name);
  writeFileSync(file, readFileSync(file, 'utf8')
    .replace(/from\s+'three'/g, "from '../../three/build/three.core.js'")
    .replace(/from\s+'three\/examples\//g, "from '../../three/examples/")
    .replace(/from\s+'@xmldom\/xmldom'/g, "from '../../xmldom/xmldom.js'"));
}

// xmldom (COLLADA's XML, where a worker has no DOMParser) is CommonJS: its files wrapped into
// one ES module, each a function of (module, exports, require) as Node would call it.
{
  const lib = join(packageDir, 'node_modules', '@xmldom', 'xmldom', 'lib');
  const parts = readdirSync(lib).filter((name) => name.endsWith('.js')).map((name) =>
    `modules[${JSON.stringify(name.slice(0, -3))}] = function (module, exports, require) {\n${readFileSync(join(lib, name), 'utf8')}\n};`);
  const out = join(vendor, 'xmldom');
  mkdirSync(out, { recursive: true });
  writeFileSync(join(out, 'xmldom.js'), [
    '// @xmldom/xmldom (MIT), its CommonJS files wrapped for a module worker by scripts/build.mjs.',
    'const modules = {};',
    'const loaded = {};',
    'function require(name) {',
    "  const key = name.replace(/^\\.\\//, '').replace(/\\.js$/, '');",
    '  if (!loaded[key]) {',
    '    loaded[key] = { exports: {} };',
    '    modules[key](loaded[key], loaded[key].exports, require);',
    '  }',
    '  return loaded[key].exports;',
    '}',
    ...parts,
    "export const { DOMParser } = require('./index');",
    '',
  ].join('\n'));
  copyFileSync(join(packageDir, 'node_modules', '@xmldom', 'xmldom', 'LICENSE'), join(out, 'LICENSE'));
}

// three.js: the core and the loaders the viewer uses, with the bare "three" import pointed at
// the core file, so they load in a module worker (which has no import maps).
const three = join(packageDir, 'node_modules', 'three');
if (!existsSync(three)) throw new Error('node_modules/three is missing: run `npm ci` first');
const threeOut = join(vendor, 'three');
const files = ['build/three.core.js', 'LICENSE'];
const loaders = ['STLLoader', 'OBJLoader', 'PLYLoader', 'GLTFLoader', 'ColladaLoader', 'TGALoader'];
const pending = loaders.map((name) => `examples/jsm/loaders/${name}.js`);
while (pending.length > 0) {
  const file = pending.pop();
  if (files.includes(file)) continue;
  files.push(file);
  const text = readFileSync(join(three, file), 'utf8');
  for (const match of text.matchAll(/from\s+'(\.[^']+)'/g)) {
    pending.push(join(dirname(file), match[1]));
  }
}
for (const file of files) {
  const target = join(threeOut, file);
  mkdirSync(dirname(target), { recursive: true });
  let text = readFileSync(join(three, file), 'utf8');
  if (file.endsWith('.js') && file.startsWith('examples/')) {
    const core = relative(dirname(file), 'build/three.core.js');
    text = text.replace(/from\s+'three'/g, `from '${core}'`);
  }
  writeFileSync(target, text);
}
const version = JSON.parse(readFileSync(join(three, 'package.json'), 'utf8')).version;
console.log(`viewer/vendor: the package and three.js ${version} (${files.length} files)`);
