"""fit_camera repeats the framing of mellarin-render in Python; both must give the same cameras.

The program's framing code runs in a small probe (probe/framing_probe.cpp). Every mesh below
is framed from every view of the table and a few (azimuth, elevation) pairs, at picture sizes
and fields of view that switch the limiting half angle, by the probe and by fit_camera, and the
eye, target and up vectors must agree bit for bit: render() narrows them to float32, so any
difference can move a pixel.
"""

import math
import struct
import subprocess

import numpy as np
import pytest

import mellarin
from mellarin._camera import VIEWS

CUBE = [(x, y, z) for x in (-1, 1) for y in (-1, 1) for z in (-1, 1)]
CUBE_FACES = [(0, 1, 3), (0, 3, 2), (4, 6, 7), (4, 7, 5), (0, 4, 5), (0, 5, 1),
              (2, 3, 7), (2, 7, 6), (0, 2, 6), (0, 6, 4), (1, 5, 7), (1, 7, 3)]


def _meshes():
    rng = np.random.default_rng(20)
    cloud = rng.normal(size=(400, 3)) * [3.0, 1.0, 0.2] + [5.0, -2.0, 1.0]
    stray = rng.integers(0, 400, size=150).tolist() + [400, 2**32 - 1, 7]
    off_centre_box = [(1000 + 1 * x, -250 + 0.25 * y, 3.5 + 3.5 * z) for x, y, z in CUBE]
    return {
        # Radius 0: the framing falls back to radius 1 around the point.
        "single point": ([(2.0, 3.0, 4.0)] * 3, [(0, 1, 2)]),
        # A radius just above 0, far below the model's own size.
        "near point": ([(0.5, -0.25, 0.125), (0.5 + 1e-7, -0.25, 0.125),
                        (0.5, -0.25 + 1e-7, 0.125 + 3e-8)], [(0, 1, 2)]),
        # Flat in z: seen face-on from the front, edge-on from the side and from above.
        "flat square": ([(0.3, -0.2, 0.0), (2.3, -0.2, 0.0), (2.3, 1.8, 0.0), (0.3, 1.8, 0.0)],
                        [(0, 1, 2), (0, 2, 3)]),
        "flat strip": ([(-4.0, 1.0, -0.1), (4.0, 1.0, -0.1), (4.0, 1.0, 0.1)], [(0, 1, 2)]),
        # Far from the origin, unequal extents: the box centre and the farthest corner.
        "off-centre box": (off_centre_box, CUBE_FACES),
        # Only referenced vertices count; an index past the end is the origin.
        "cloud, stray indices": (cloud, stray),
        "cloud, unreferenced far vertex": (CUBE + [(100.0, 100.0, 100.0)], CUBE_FACES),
        "soup, no indices": (cloud[:300] * 1e-3, None),
        "empty index list": (CUBE + [(9.0, 0.0, 0.0)], []),
        "nothing to frame": ([], None),
        # Non-finite and extreme coordinates: NaN never becomes a bound but spoils the
        # radius, an infinite bound makes the radius infinite; both fall back to radius 1.
        "nan coordinate": ([(0.0, 0.0, 0.0), (2.0, 2.0, 2.0), (1.0, math.nan, 1.0)], None),
        "infinite coordinate": ([(math.inf, 0.0, 0.0), (0.0, 0.0, 0.0), (1.0, 1.0, 1.0)], None),
        "largest floats": ([(3.4e38, -3.4e38, 0.0), (-3.4e38, 3.4e38, 1.0), (0.0, 0.0, 3.4e38)],
                           None),
    }


MESHES = _meshes()

ANGLES = [(17.5, -40.0), (30.0, 89.0), (30.0, 89.5), (10.0, -89.5), (405.0, 30.0),
          (-200.0, 90.0), (0.1, 1e-9)]
VIEW_CASES = sorted(VIEWS) + ANGLES

# (size, fov): square, wide and tall pictures (the narrower half angle limits), one-pixel
# sides, and fields of view from very narrow to nearly flat.
FRAMES = [((64, 64), 45.0), ((320, 240), 30.0), ((9, 31), 90.0), ((1, 1000), 1e-3),
          ((1000, 1), 179.5), ((1, 1), 45.0), ((256, 255), 60.25), ((7, 3), 45.0),
          ((333, 1000), 45.0), ((17, 13), 75.0), ((3, 1000), 20.0), ((1, 7), 45.0)]


def _hex64(value):
    return struct.pack(">d", value).hex()


def _float32_bits(points):
    flat = np.asarray(points, dtype=np.float32).reshape(-1)
    return flat, [struct.pack(">f", float(x)).hex() for x in flat]


def _probe_line(view, size, fov, positions, indices):
    if isinstance(view, str):
        view_token = f"name:{view}"
    else:
        view_token = f"angles:{_hex64(view[0])},{_hex64(view[1])}"
    _, bits = _float32_bits(positions)
    tokens = [view_token, str(size[0]), str(size[1]), _hex64(fov), "P", str(len(bits)), *bits]
    if indices is None:
        tokens += ["I", "-"]
    else:
        flat = np.asarray(indices, dtype=np.uint64).reshape(-1).tolist()
        tokens += ["I", str(len(flat)), *map(str, flat)]
    return " ".join(tokens)


def _decode(line):
    tokens = line.split()
    if tokens == ["unknown-view"]:
        return None
    assert [tokens[0], tokens[4], tokens[8]] == ["eye", "target", "up"], line
    def vector(first):
        return tuple(struct.unpack(">d", bytes.fromhex(t))[0] for t in tokens[first:first + 3])

    return {"eye": vector(1), "target": vector(5), "up": vector(9)}


def _run_probe(framing_probe, lines):
    done = subprocess.run([framing_probe], input="\n".join(lines) + "\n", capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    out = done.stdout.splitlines()
    assert len(out) == len(lines)
    return out


def _bits(camera):
    return {k: tuple(_hex64(v) for v in camera[k]) for k in ("eye", "target", "up")}


def _as_given(points, backend):
    """The positions as fit_camera gets them: float32 arrays, or plain lists without numpy."""
    flat, _ = _float32_bits(points)
    if backend == "numpy":
        return flat.reshape(-1, 3)
    return [tuple(float(x) for x in flat[i:i + 3]) for i in range(0, len(flat), 3)]


def test_fit_camera_equals_the_program_framing(framing_probe, backend):
    cases = [(name, view, size, fov) for name in MESHES for view in VIEW_CASES
             for size, fov in FRAMES]
    lines = [_probe_line(view, size, fov, *MESHES[name]) for name, view, size, fov in cases]
    program = _run_probe(framing_probe, lines)

    mismatches = []
    for (name, view, size, fov), line in zip(cases, program):
        positions, indices = MESHES[name]
        ours = mellarin.fit_camera(_as_given(positions, backend), indices, view=view, size=size,
                                   fov=fov)
        theirs = _decode(line)
        assert theirs is not None, f"the program does not know the view {view!r}"
        if _bits(ours) != _bits(theirs):
            mismatches.append(f"{name}, view {view}, size {size}, fov {fov}: "
                              f"fit_camera {ours} != program {theirs}")
    assert not mismatches, f"{len(mismatches)} of {len(cases)} cameras differ:\n" + \
        "\n".join(mismatches[:10])


@pytest.mark.parametrize("name", ["Front", "isometric", "side", "iso.", ""])
def test_both_refuse_the_same_names(framing_probe, name):
    # Names outside the table: the program falls back to parsing AZ,EL, fit_camera raises.
    (line,) = _run_probe(framing_probe, [_probe_line(name, (8, 8), 45.0, CUBE, None)])
    assert _decode(line) is None
    with pytest.raises(ValueError):
        mellarin.fit_camera(CUBE, view=name)
