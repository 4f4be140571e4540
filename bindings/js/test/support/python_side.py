"""The Python binding's answers to the cases the JS tests send, for comparing the two.

Reads JSON from stdin: {"renders": [options...], "fits": [[positions, indices, options]...],
"boxes": [[w, h, d]...]} with the JS option names; numbers that JSON cannot carry (NaN and the
infinities) travel as the strings "NaN", "Infinity" and "-Infinity", both ways. Writes the
results as JSON: pictures in base64, camera coordinates as exact decimal floats.
"""

import base64
import json
import math
import sys

import mellarin

RENAMED = {"baseColor": "base_color"}


def decode(value):
    if isinstance(value, str) and value in ("NaN", "Infinity", "-Infinity"):
        return float(value.replace("Infinity", "inf"))
    if isinstance(value, list):
        return [decode(v) for v in value]
    if isinstance(value, dict):
        return {k: decode(v) for k, v in value.items()}
    return value


def encode(value):
    if isinstance(value, float) and not math.isfinite(value):
        return "NaN" if math.isnan(value) else ("Infinity" if value > 0 else "-Infinity")
    if isinstance(value, (list, tuple)):
        return [encode(v) for v in value]
    if isinstance(value, dict):
        return {k: encode(v) for k, v in value.items()}
    return value


def render(options):
    options = dict(options)
    positions = options.pop("positions")
    indices = options.pop("indices", None)
    size = (options.pop("width", 256), options.pop("height", 256))
    kwargs = {RENAMED.get(k, k): v for k, v in options.items()}
    image, stats = mellarin.render(positions, indices, size=size, **kwargs)
    return {"rgba": base64.b64encode(bytes(image)).decode("ascii"), "stats": list(stats)}


def fit(positions, indices, options):
    size = (options.get("width", 256), options.get("height", 256))
    kwargs = {"size": size}
    if "view" in options:
        view = options["view"]
        kwargs["view"] = view if isinstance(view, str) else tuple(view)
    if "fov" in options:
        kwargs["fov"] = options["fov"]
    camera = mellarin.fit_camera(positions, indices, **kwargs)
    return {k: [float(x) for x in v] for k, v in camera.items()}


def main():
    cases = decode(json.load(sys.stdin))
    out = {
        "version": mellarin.version(),
        "renders": [render(o) for o in cases.get("renders", [])],
        "fits": [fit(*c) for c in cases.get("fits", [])],
        "boxes": [list(mellarin.bake_box(*c)) for c in cases.get("boxes", [])],
    }
    json.dump(encode(out), sys.stdout)


main()
