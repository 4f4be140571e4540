// Supersampling as the command-line tool does it for a file rendered alone
// (tools/mellarin-render/supersample.cpp): K x K pictures at the final size, each with the
// camera turned so that every pixel's ray passes where one sample of a picture K times larger
// would, averaged pixel by pixel.

/**
 * The parameter record (render() fields, numbers as floats) of sub-picture (sx, sy) of
 * factor x factor: the target moved by the sample's offset from the pixel centre.
 */
export function subPixelParams(params, factor, sx, sy) {
  // The camera basis as the library builds it, in double.
  const eye = [...params.eye];
  const forward = [0, 1, 2].map((i) => params.target[i] - eye[i]);
  let distance = 0;
  let upLength = 0;
  const up = [...params.up];
  for (let i = 0; i < 3; ++i) {
    distance += forward[i] * forward[i];
    upLength += up[i] * up[i];
  }
  distance = Math.sqrt(distance);
  upLength = Math.sqrt(upLength);
  const out = { ...params, target: [...params.target] };
  if (!(distance > 0) || !(upLength > 0) || !Number.isFinite(distance + upLength)) return out;
  for (let i = 0; i < 3; ++i) {
    forward[i] /= distance;
    up[i] /= upLength;
  }
  const right = [forward[1] * up[2] - forward[2] * up[1], forward[2] * up[0] - forward[0] * up[2],
    forward[0] * up[1] - forward[1] * up[0]];
  const rightLength = Math.sqrt(right[0] * right[0] + right[1] * right[1] + right[2] * right[2]);
  if (!(rightLength > 0)) return out;
  for (let i = 0; i < 3; ++i) right[i] /= rightLength;
  const cameraUp = [right[1] * forward[2] - right[2] * forward[1], right[2] * forward[0] - right[0] * forward[2],
    right[0] * forward[1] - right[1] * forward[0]];
  const fov = params.fov > 0 ? params.fov : 45;
  // The engine's tangent, which for the viewer's field of view (45 degrees) is glibc's to the
  // last bit (test/viewer-numbers.test.mjs checks that).
  const halfHeight = Math.tan((fov * 3.14159265358979323846) / 360.0);
  const halfWidth = (halfHeight * params.width) / params.height;
  // Offsets from the pixel's centre in pixels, then on the image plane at distance 1.
  const dx = (sx + 0.5) / factor - 0.5;
  const dy = (sy + 0.5) / factor - 0.5;
  const shiftRight = (dx * 2.0 * halfWidth) / params.width;
  const shiftUp = (-dy * 2.0 * halfHeight) / params.height;
  for (let i = 0; i < 3; ++i) {
    const d = forward[i] + shiftRight * right[i] + shiftUp * cameraUp[i];
    out.target[i] = Math.fround(eye[i] + distance * d);
  }
  return out;
}

/**
 * Averages factor x factor opaque sub-pictures (index sy * factor + sx, each width x height
 * RGBA bytes) pixel by pixel, rounding to nearest, halves up; alpha 255.
 */
export function averageSubPictures(subs, width, height, factor) {
  const length = width * height * 4;
  const out = new Uint8Array(length);
  const samples = factor * factor;
  if (samples === 4) {
    // The default 2 x 2, by shifts (floor((sum + 2) / 4)): several times faster than the
    // general loop, which makes a picture's last step on the file's worker.
    const [a, b, c, d] = subs;
    for (let p = 0; p < length; p += 4) {
      out[p] = (a[p] + b[p] + c[p] + d[p] + 2) >> 2;
      out[p + 1] = (a[p + 1] + b[p + 1] + c[p + 1] + d[p + 1] + 2) >> 2;
      out[p + 2] = (a[p + 2] + b[p + 2] + c[p + 2] + d[p + 2] + 2) >> 2;
      out[p + 3] = 255;
    }
    return out;
  }
  const half = Math.floor(samples / 2);
  for (let p = 0; p < length; p += 4) {
    for (let c = 0; c < 3; ++c) {
      let sum = 0;
      for (let k = 0; k < samples; ++k) sum += subs[k][p + c];
      out[p + c] = Math.floor((sum + half) / samples);
    }
    out[p + 3] = 255;
  }
  return out;
}
