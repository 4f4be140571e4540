// Zoom and pan of the viewer, on top of the program's framing: the eye moved towards the target
// by the zoom factor, then eye and target moved together across the view. With zoom 1 and no
// pan the framed camera is returned as it is, so the picture stays the program's.

/**
 * `camera` {eye, target, up} as fitCamera frames it; `zoom` > 0 (2 shows the model twice as
 * large); `pan` [x, y]: how far the model moves on the picture, in picture heights, x to the
 * right and y down. `fov` the vertical field of view in degrees.
 */
export function zoomAndPan(camera, zoom, pan, fov) {
  if (zoom === 1 && pan[0] === 0 && pan[1] === 0) return camera;
  const { eye, target, up } = camera;
  const back = [0, 1, 2].map((i) => (eye[i] - target[i]) / zoom);
  const distance = Math.hypot(...back);
  if (!(distance > 0) || !Number.isFinite(distance)) return camera;
  const b = back.map((v) => v / distance);
  let right = [up[1] * b[2] - up[2] * b[1], up[2] * b[0] - up[0] * b[2], up[0] * b[1] - up[1] * b[0]];
  const length = Math.hypot(...right);
  if (!(length > 0)) return camera;
  right = right.map((v) => v / length);
  const cameraUp = [b[1] * right[2] - b[2] * right[1], b[2] * right[0] - b[0] * right[2], b[0] * right[1] - b[1] * right[0]];
  // One picture height at the target's distance.
  const height = 2 * distance * Math.tan((fov * Math.PI) / 360);
  // The model moves right when the camera moves left, down when the camera moves up.
  const shift = [0, 1, 2].map((i) => height * (-pan[0] * right[i] + pan[1] * cameraUp[i]));
  const newTarget = [0, 1, 2].map((i) => target[i] + shift[i]);
  return { eye: [0, 1, 2].map((i) => newTarget[i] + back[i]), target: newTarget, up };
}
