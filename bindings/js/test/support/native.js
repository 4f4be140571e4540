// The native side of the comparisons: the Python binding over libmellarin_core (named by
// MELLARIN_CORE_LIBRARY) and the command-line tool's framing compiled from tools/framing.cpp.
// Without MELLARIN_CORE_LIBRARY the comparisons are skipped, unless MELLARIN_REQUIRE_NATIVE=1
// (set by the test stage), which turns the missing library into a failure.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = fileURLToPath(new URL('../../../..', import.meta.url));
export const library = process.env.MELLARIN_CORE_LIBRARY;
export const required = process.env.MELLARIN_REQUIRE_NATIVE === '1';

/** Options for test(): skip (with the reason) when the native library is not at hand. */
export function nativeTestOptions() {
  if (library && existsSync(library)) return {};
  const reason = 'MELLARIN_CORE_LIBRARY does not name a built libmellarin_core';
  if (required) throw new Error(`${reason}, and MELLARIN_REQUIRE_NATIVE=1`);
  return { skip: reason };
}

// NaN and the infinities travel as strings, which JSON can carry.
export function encode(value) {
  return JSON.stringify(value, (_, v) => (typeof v === 'number' && !Number.isFinite(v) ? String(v) : v));
}
export function decode(text) {
  return JSON.parse(text, (_, v) => (v === 'NaN' || v === 'Infinity' || v === '-Infinity' ? Number(v) : v));
}

const plain = (value) => (ArrayBuffer.isView(value) ? Array.from(value) : value);

/** The Python binding's answers (see python_side.py). */
export function python(cases) {
  const send = {
    renders: (cases.renders ?? []).map((o) => Object.fromEntries(Object.entries(o).map(([k, v]) => [k, plain(v)]))),
    fits: (cases.fits ?? []).map(([p, i, o]) => [plain(p), plain(i), o]),
    boxes: cases.boxes ?? [],
  };
  const out = execFileSync(process.env.MELLARIN_PYTHON ?? '/usr/bin/python3',
    [fileURLToPath(new URL('./python_side.py', import.meta.url))], {
      input: encode(send),
      env: { ...process.env, PYTHONPATH: join(root, 'bindings', 'python'), PYTHONDONTWRITEBYTECODE: '1' },
      maxBuffer: 1 << 28,
      timeout: 120_000,
    });
  const result = decode(out.toString());
  for (const r of result.renders) r.rgba = new Uint8Array(Buffer.from(r.rgba, 'base64'));
  return result;
}

let probe = null;
/** tools/meshprep/framing.cpp's frameCamera on [positions, indices, options] cases. */
export function framing(cases, views) {
  if (probe === null) {
    const dir = mkdtempSync(join(tmpdir(), 'mellarin-framing-'));
    probe = join(dir, 'framing_probe');
    execFileSync(process.env.CXX ?? 'c++', ['-std=c++17', '-O2', '-ffp-contract=off', '-o', probe,
      `-I${join(root, 'tools')}`, fileURLToPath(new URL('./framing_probe.cpp', import.meta.url)),
      join(root, 'tools', 'meshprep', 'framing.cpp')], { stdio: 'inherit', timeout: 120_000 });
  }
  const lines = cases.map(([positions, indices, o]) => {
    const [az, el] = typeof (o.view ?? 'iso') === 'string' ? views[o.view ?? 'iso'] : o.view;
    const p = Array.from(Float32Array.from(positions));
    const i = Array.from(indices ?? []);
    return [az, el, o.width ?? 256, o.height ?? 256, o.fov ?? 45, p.length, ...p, i.length, ...i].join(' ');
  });
  const out = execFileSync(probe, { input: `${lines.join('\n')}\n`, timeout: 60_000 }).toString().trim().split('\n');
  return out.map((line) => {
    // printf spells the infinities and NaN "inf", "-inf" and "nan".
    const v = line.trim().split(/\s+/).map((t) => Number(t.replace(/^(-?)inf$/, '$1Infinity').replace(/^-?nan$/, 'NaN')));
    return { eye: v.slice(0, 3), target: v.slice(3, 6), up: v.slice(6, 9) };
  });
}

export const tool = process.env.MELLARIN_RENDER;

/** Options for test(): skip (with the reason) when mellarin-render is not at hand. */
export function toolTestOptions() {
  if (tool && existsSync(tool)) return {};
  const reason = 'MELLARIN_RENDER does not name a built mellarin-render';
  if (required) throw new Error(`${reason}, and MELLARIN_REQUIRE_NATIVE=1`);
  return { skip: reason };
}
