// Types of the mellarin package: the WebAssembly build of libmellarin_core.

/** Three numbers: a point, a direction or an r, g, b colour in 0..1. */
export type Vec3 = readonly [number, number, number] | ArrayLike<number>;

/** Flat (x, y, z per vertex) or rows of three. Float32Array is used as it is. */
export type FloatInput = Float32Array | ArrayLike<number> | ReadonlyArray<ArrayLike<number>>;
/** Flat (three per triangle) or rows of three, whole numbers 0..2**32-1. Uint32Array is used as it is. */
export type IndexInput = Uint32Array | ArrayLike<number> | ReadonlyArray<ArrayLike<number>>;

/**
 * Loads mellarin.wasm (by default from beside the package's JS files) once; call and await it
 * before anything else. `source` may name another URL, or give the bytes or a compiled module.
 */
export function load(source?: string | URL | BufferSource | WebAssembly.Module): Promise<void>;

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
  /** As readStl() gives it; accepted and not used, so that its result can be spread in. */
  hasFileNormals?: boolean;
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
