// Supersampling as the command-line tool does it for a file rendered alone
// (tools/mellarin-render/supersample.cpp): K x K pictures at the final size, each with the
// camera turned so that every pixel's ray passes where one sample of a picture K times larger
// would, averaged pixel by pixel. The average stays here: handing the pictures to the
// preparation module and back would cost more than averaging them.
import { subPixelTarget } from './preparation-module.js';

/**
 * The parameter record (render() fields, numbers as floats) of sub-picture (sx, sy) of
 * factor x factor: the target moved by the sample's offset from the pixel centre, by the
 * program's own code (preparation-module.js).
 */
export function subPixelParams(params, factor, sx, sy) {
  return { ...params, target: subPixelTarget(params, factor, sx, sy) };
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
