// The README's way into another project: `npm pack`, then `npm install` of the tarball in a new
// project, whose script imports 'mellarin' by name and renders and encodes a picture with the
// installed module, and reads and renders a model file. Offline: the dependencies (three.js,
// xmldom) are installed from this package's own node_modules.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { encodePng } from '../lib/index.js';
import { texturedObj, textureRgba } from './support/model-files.js';

const packageDir = fileURLToPath(new URL('..', import.meta.url));
const skip = existsSync(join(packageDir, 'lib', 'mellarin.wasm')) ? false : 'module not built (npm run build)';

test('the packed tarball installs into another project and renders there', { skip, timeout: 120_000 }, async () => {
  const work = mkdtempSync(join(tmpdir(), 'mellarin-install-'));
  try {
    const npm = (args, cwd) => execFileSync('npm', [...args, '--no-audit', '--no-fund', '--offline'], { cwd, encoding: 'utf8', timeout: 60_000 });
    npm(['pack', '--pack-destination', work], packageDir);
    const tarball = readdirSync(work).find((name) => name.endsWith('.tgz'));
    const project = join(work, 'project');
    execFileSync('mkdir', [project]);
    writeFileSync(join(project, 'package.json'), JSON.stringify({ name: 'user', version: '1.0.0', type: 'module', private: true }));
    npm(['install', ...['three', '@xmldom/xmldom'].map((name) => join(packageDir, 'node_modules', name)), join(work, tarball)], project);
    const textured = texturedObj(work, await encodePng(textureRgba()));
    writeFileSync(join(project, 'main.js'), `
      import { load, fitCamera, render, encodePng, renderModel } from 'mellarin';
      await load();
      const positions = [-1, -1, 0, 1, -1, 0, 0, 1, 0];
      const picture = render({ positions, width: 20, height: 10, ...fitCamera(positions, null, { width: 20, height: 10 }) });
      const png = await encodePng(picture);
      // A textured model: the texture decoder is found beside the installed package's files.
      const { readFileSync } = await import('node:fs');
      const files = ${JSON.stringify(textured)}.map((path) => ({ name: path.split('/').pop(), data: readFileSync(path) }));
      const model = await renderModel(files, { width: 16, height: 16 });
      console.log(picture.hitPixels + model.hitPixels, png.length, [...png.subarray(1, 4)].map((c) => String.fromCharCode(c)).join(''));
    `);
    const [hits, bytes, magic] = execFileSync(process.execPath, ['main.js'], { cwd: project, encoding: 'utf8', timeout: 30_000 }).trim().split(' ');
    assert.ok(Number(hits) > 0);
    assert.ok(Number(bytes) > 50);
    assert.equal(magic, 'PNG');
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
});
