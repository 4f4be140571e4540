#!/usr/bin/env python3
"""Writes a glTF car whose parts a viewer puts together only with the skin and the animation
applied: the body and two wheels are modelled around the origin and bound (identity inverse
bind matrices) to joints that place them; the skinned mesh's own node carries a transform a
viewer ignores; the two other wheels are placed only by an animation's key at time 0.
Usage: make_skinned_gltf.py OUT.gltf"""
import base64
import json
import struct
import sys


def box(cx, cy, cz, hx, hy, hz):
    v = [(cx + sx * hx, cy + sy * hy, cz + sz * hz) for sz in (-1, 1) for sy in (-1, 1)
         for sx in (-1, 1)]
    quads = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
    return v, [t for a, b, c, d in quads for t in ((a, b, c), (a, c, d))]


def main():
    blob = bytearray()
    views, accessors = [], []

    def add(data, count, kind, component, extra=None):
        while len(blob) % 4:
            blob.append(0)
        views.append({"buffer": 0, "byteOffset": len(blob), "byteLength": len(data)})
        blob.extend(data)
        accessor = {"bufferView": len(views) - 1, "componentType": component, "count": count,
                    "type": kind}
        accessor.update(extra or {})
        accessors.append(accessor)
        return len(accessors) - 1

    # The skinned mesh: body (joint 0) and two wheels (joints 1, 2), each around the origin.
    parts = [box(0, 0, 0, 1.2, 0.45, 0.6), box(0, 0, 0, 0.35, 0.35, 0.15),
             box(0, 0, 0, 0.35, 0.35, 0.15)]
    positions, joints, weights, indices = [], [], [], []
    for joint, (v, tris) in enumerate(parts):
        base = len(positions)
        positions += v
        joints += [(joint, 0, 0, 0)] * len(v)
        weights += [(1.0, 0.0, 0.0, 0.0)] * len(v)
        indices += [i + base for t in tris for i in t]
    pos = add(b"".join(struct.pack("<3f", *p) for p in positions), len(positions), "VEC3", 5126,
              {"min": [-1.2, -0.45, -0.6], "max": [1.2, 0.45, 0.6]})
    jnt = add(b"".join(struct.pack("<4B", *j) for j in joints), len(joints), "VEC4", 5121)
    wgt = add(b"".join(struct.pack("<4f", *w) for w in weights), len(weights), "VEC4", 5126)
    idx = add(b"".join(struct.pack("<H", i) for i in indices), len(indices), "SCALAR", 5123)
    identity = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]
    ibm = add(struct.pack("<48f", *(identity * 3)), 3, "MAT4", 5126)
    # The plain wheel mesh, placed by animated nodes.
    wv, wt = box(0, 0, 0, 0.35, 0.35, 0.15)
    wpos = add(b"".join(struct.pack("<3f", *p) for p in wv), len(wv), "VEC3", 5126,
               {"min": [-0.35, -0.35, -0.15], "max": [0.35, 0.35, 0.15]})
    widx = add(b"".join(struct.pack("<H", i) for t in wt for i in t), 3 * len(wt), "SCALAR", 5123)
    times = add(struct.pack("<2f", 0.0, 1.0), 2, "SCALAR", 5126, {"min": [0.0], "max": [1.0]})
    front = add(struct.pack("<6f", 0.8, 0.35, 0.75, 0.8, 0.35, 0.75), 2, "VEC3", 5126)
    back = add(struct.pack("<6f", -0.8, 0.35, 0.75, -0.8, 0.35, 0.75), 2, "VEC3", 5126)

    gltf = {
        "asset": {"version": "2.0"},
        "scene": 0,
        "scenes": [{"nodes": [0, 1, 4, 5]}],
        "nodes": [
            {"name": "car", "mesh": 0, "skin": 0, "translation": [0, 0, 40]},
            {"name": "body", "translation": [0, 0.8, 0], "children": [2, 3]},
            {"name": "wheel_front_left", "translation": [0.8, -0.45, -0.75]},
            {"name": "wheel_back_left", "translation": [-0.8, -0.45, -0.75]},
            {"name": "wheel_front_right", "mesh": 1},
            {"name": "wheel_back_right", "mesh": 1},
        ],
        "meshes": [
            {"primitives": [{"attributes": {"POSITION": pos, "JOINTS_0": jnt, "WEIGHTS_0": wgt},
                             "indices": idx}]},
            {"primitives": [{"attributes": {"POSITION": wpos}, "indices": widx}]},
        ],
        "skins": [{"joints": [1, 2, 3], "inverseBindMatrices": ibm}],
        "animations": [{
            "samplers": [{"input": times, "output": front}, {"input": times, "output": back}],
            "channels": [{"sampler": 0, "target": {"node": 4, "path": "translation"}},
                         {"sampler": 1, "target": {"node": 5, "path": "translation"}}],
        }],
        "buffers": [{"byteLength": len(blob), "uri": "data:application/octet-stream;base64," +
                     base64.b64encode(bytes(blob)).decode()}],
        "bufferViews": views,
        "accessors": accessors,
    }
    with open(sys.argv[1], "w") as f:
        json.dump(gltf, f)


if __name__ == "__main__":
    main()
