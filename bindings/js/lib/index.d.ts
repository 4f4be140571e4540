// Types of the mellarin package: the WebAssembly build of libmellarin_core.

/** Three numbers: a point, a direction or an r, g, b colour in 0..1. */
export type Vec3 = readonly [number, number, number] | ArrayLike<number>;

/** Flat (x, y, z per vertex) or rows of three. Float32Array is used as it is. */
export type FloatInput = Float32Array | ArrayLike<number> | ReadonlyArray<ArrayLike<number>>;
/** Flat (three per triangle) or rows of three, whole numbers 0..2**32-1. Uint32Array is used as it is. */
export type IndexInput = Uint32Array | ArrayLike<number> | ReadonlyArray<ArrayLike<number>>;

/**
 * Loads the library's module (by default from beside the package's JS files:
 * mellarin_simd128.wasm, or mellarin.wasm where the engine has no SIMD128) once; call and await
 * it before anything else. `source` may name another URL, or give the bytes or a compiled module.
 */
export function load(source?: string | URL | BufferSource | WebAssembly.Module): Promise<void>;

/** Whether this engine runs WebAssembly SIMD128 code, so that load() takes the SIMD128 module. */
export const SIMD128: boolean;

export interface RenderOptions {
  /** At least three vertices. */
  positions: FloatInput;
  /** Left out: every three consecutive vertices form a triangle. */
  indices?: IndexInput | null;
  /** Per-vertex normals, any length; vertices without one face +z. */
  normals?: FloatInput | null;
  /** Per-vertex r, g, b in 0..1; vertices without one take baseColor. */
  colors?: FloatInput | null;
  /** Pixels; default 256. width * height * 4 must not exceed 2**31 - 1. */
  width?: number;
  /** Pixels; default 256. */
  height?: number;
  eye: Vec3;
  target: Vec3;
  /** Default [0, 1, 0]. */
  up?: Vec3;
  /** Vertical field of view in degrees; default 45 (0 or less: the library's 45). */
  fov?: number;
  /** Direction towards the light; default from target towards eye. */
  light?: Vec3 | null;
  /** Default 0.2 (0 or less: the library's 0.2). */
  ambient?: number;
  /** Default 0.9 (0 or less: the library's 0.9). */
  diffuse?: number;
  /** Default [0.8, 0.8, 0.8]. */
  baseColor?: Vec3;
  /** Default [0, 0, 0]. */
  background?: Vec3;
  /** Hard shadows; default false. */
  shadows?: boolean;
  /** As readStl() and readModel() give it; accepted and not used, so that their result can be spread in. */
  hasFileNormals?: boolean;
  /** As readModel() gives it: per vertex, whether it has a colour (else it takes baseColor). */
  hasColor?: ArrayLike<number | boolean> | null;
  /** As readModel() gives it; not used. */
  name?: string;
  /** As readModel() gives it; not used. */
  warnings?: readonly string[];
}

export interface RenderResult {
  width: number;
  height: number;
  /** width * height * 4 bytes, RGBA, top row first. */
  rgba: Uint8Array;
  hitPixels: number;
  shadowedPixels: number;
}

/** Renders a triangle mesh. Throws TypeError / RangeError on bad input. */
export function render(options: RenderOptions): RenderResult;

export type ViewName = 'front' | 'back' | 'right' | 'left' | 'top' | 'bottom' | 'iso';
/** Named views as [azimuth, elevation] in degrees. */
export const VIEWS: Readonly<Record<ViewName, readonly [number, number]>>;

export interface FitOptions {
  /** A named view or [azimuth, elevation] in degrees; default 'iso'. */
  view?: ViewName | readonly [number, number];
  /** Default 256. */
  width?: number;
  /** Default 256. */
  height?: number;
  /** Strictly between 0 and 180; default 45. */
  fov?: number;
}

export interface Camera {
  eye: [number, number, number];
  target: [number, number, number];
  up: [number, number, number];
}

/** Camera fields for render() that frame the whole mesh, as the command-line tool frames it. */
export function fitCamera(positions: FloatInput, indices?: IndexInput | null, options?: FitOptions): Camera;

export interface BoxInfo {
  vertexCount: number;
  triangleCount: number;
  boundsMin: [number, number, number];
  boundsMax: [number, number, number];
}

/** Box summary of an axis-aligned box of full extents width, height and depth. */
export function bakeBox(width: number, height: number, depth: number): BoxInfo;

/** The library's version text, e.g. "0.1.0". */
export function version(): string;

export interface StlMesh {
  positions: Float32Array;
  normals: Float32Array;
  indices: Uint32Array;
  /** Whether any facet carried a usable normal. */
  hasFileNormals: boolean;
}

/** Parses a binary or ASCII STL file; an ASCII file's numbers are read with parseNumber (default Number). */
export function readStl(data: ArrayBuffer | ArrayBufferView, options?: { parseNumber?: (text: string) => number }): StlMesh;

/** A picture as render() returns it (or any RGBA bytes, top row first). */
export interface Picture {
  width: number;
  height: number;
  rgba: Uint8Array | Uint8ClampedArray;
}

/** The PNG file (8-bit RGBA) of a picture. */
export function encodePng(picture: Picture): Promise<Uint8Array>;

/** A file for readModel: a File (browsers), {name, data}, or (Node) a path. */
export type ModelFile = File | { name: string; data: ArrayBuffer | ArrayBufferView } | string;

/** A model as the program imports it, before its preparation for a picture. */
export interface ModelMesh {
  /** The model file's name. */
  name: string;
  positions: Float32Array;
  /** Zero where the file has none. */
  normals: Float32Array;
  colors: Float32Array;
  /** 1 where the vertex has a colour of its own, 0 where it takes the base colour. */
  hasColor: Uint8Array;
  indices: Uint32Array;
  hasFileNormals: boolean;
  /** What the picture may miss, in words: a material or texture file the model names that was not given, or cannot be read. */
  warnings: string[];
}

/** A refusal in words: a budget passed, a file missing, no model among the files, a damaged file. */
export class ModelError extends Error {}

/**
 * Reads a model from its files: the first with a model extension (stl, obj, ply, gltf, glb, dae) is
 * the model, the others what it refers to by name (MTL files, buffers, images).
 */
export function readModel(files: ModelFile | readonly ModelFile[], options?: {
  maxTriangles?: number;
  /** The smaller side of the picture textured triangles are split for (0, the default: not split). */
  detailPixels?: number;
}): Promise<ModelMesh>;

export interface ModelRenderOptions {
  /** Pixels; default 512. */
  width?: number;
  /** Pixels; default 512. */
  height?: number;
  /** [azimuth, elevation] in degrees; default [45, 30]. */
  view?: readonly [number, number];
  /** K for K x K sub-pixel pictures, a whole number from 1 to 8; default 2. */
  ssaa?: number;
  /** Vertical field of view in degrees; default 45. */
  fov?: number;
  /** The surface colour where the model has none; default [0.8, 0.76, 0.7]. */
  color?: Vec3;
  /** Default [1, 1, 1]. */
  background?: Vec3;
  /** Default 0.2. */
  ambient?: number;
  /** The fill light from the left; default 0.25. */
  fill?: number;
  /** The key light; default 0.8. */
  diffuse?: number;
  /** Default true. */
  shadows?: boolean;
  /** The viewer's zoom (1: the program's framing). */
  zoom?: number;
  /** The viewer's move across the picture, in picture heights ([0, 0]: the program's framing). */
  pan?: readonly [number, number];
}

/** The defaults of renderModel: the program's. */
export const MODEL_DEFAULTS: Readonly<Required<ModelRenderOptions>>;

/** The picture mellarin-render gives of the model's files rendered alone. Call `await load()` first. */
export function renderModel(files: ModelFile | readonly ModelFile[] | ModelMesh, options?: ModelRenderOptions): Promise<RenderResult>;
