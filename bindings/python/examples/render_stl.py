"""Renders an STL file to a PNG: python3 render_stl.py model.stl model.png [--view iso]"""

import argparse
import struct
import zlib

import mellarin


def load_stl(path, z_up=False):
    """Triangle soup from an ASCII or binary STL: flat positions and per-corner face normals.

    z_up turns a model whose up axis is +z (the usual one for STL) into the y-up frame.
    """
    with open(path, "rb") as f:
        data = f.read()
    count = struct.unpack_from("<I", data, 80)[0] if len(data) >= 84 else -1
    if len(data) == 84 + 50 * count:  # binary: the size matches the triangle count exactly
        corners = [struct.unpack_from("<9f", data, 84 + 50 * i + 12) for i in range(count)]
    else:
        words = data.decode("ascii", "replace").split()
        values = [float(words[i + k]) for i, w in enumerate(words) if w == "vertex" for k in (1, 2, 3)]
        corners = [values[i:i + 9] for i in range(0, len(values), 9)]
    if not corners:
        raise ValueError(f"{path}: not an STL file with triangles (mellarin.load reads any "
                         "model format)")
    positions, normals = [], []
    for ax, ay, az, bx, by, bz, cx, cy, cz in corners:
        if z_up:  # (x, y, z) -> (x, z, -y), a quarter turn about x
            ay, az, by, bz, cy, cz = az, -ay, bz, -by, cz, -cy
        # The stored facet normal is often zero or stale: take the winding's instead.
        ux, uy, uz, vx, vy, vz = bx - ax, by - ay, bz - az, cx - ax, cy - ay, cz - az
        normal = [uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx]
        positions += [ax, ay, az, bx, by, bz, cx, cy, cz]
        normals += normal * 3
    return positions, normals


def write_png(path, width, height, rgba):
    """RGBA8 pixels, top row first, as a PNG: no filtering, one zlib stream."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    stride = 4 * width
    rows = b"".join(b"\0" + rgba[y * stride:(y + 1) * stride] for y in range(height))
    header = struct.pack(">2I5B", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("stl")
    parser.add_argument("png")
    parser.add_argument("--view", default="iso", choices=sorted(mellarin.VIEWS))
    parser.add_argument("--size", default="320x240", help="WIDTHxHEIGHT")
    parser.add_argument("--up", default="z", choices=["y", "z"], help="the model's up axis")
    args = parser.parse_args(argv)
    size = tuple(int(n) for n in args.size.split("x"))

    positions, normals = load_stl(args.stl, z_up=args.up == "z")
    camera = mellarin.fit_camera(positions, view=args.view, size=size)
    image, stats = mellarin.render(positions, None, normals=normals, size=size, shadows=True,
                                   base_color=(0.7, 0.75, 0.85), background=(1, 1, 1), **camera)
    write_png(args.png, stats.width, stats.height, bytes(image))
    print(f"{args.png}: {stats.width}x{stats.height}, {stats.hit_pixels} pixels show the mesh")


if __name__ == "__main__":
    main()
