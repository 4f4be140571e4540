"""Pictures of model files, as mellarin-render makes them, written as PNGs:

    python3 render_files.py OUT_DIR MODEL... [--size 256] [--thumbnail] [--view iso]

Every format the program reads; each file is imported in the program's isolated child, so a
bad file is reported and the others go on.
"""

import argparse
import os
import struct
import sys
import zlib

import mellarin


def write_png(path, image):
    """An (height, width, 3 or 4) uint8 picture as a PNG: no filtering, one zlib stream."""
    height, width, channels = image.shape

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    data = image.tobytes()
    stride = width * channels
    rows = b"".join(b"\0" + data[y * stride:(y + 1) * stride] for y in range(height))
    header = struct.pack(">2I5B", width, height, 8, 6 if channels == 4 else 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out_dir")
    parser.add_argument("models", nargs="+")
    parser.add_argument("--size", type=int, default=256)
    parser.add_argument("--view", default="iso")
    parser.add_argument("--thumbnail", action="store_true")
    args = parser.parse_args(argv)
    os.makedirs(args.out_dir, exist_ok=True)
    failed = 0
    for model in args.models:
        try:
            image, stats = mellarin.render_file(model, size=args.size, view=args.view,
                                                thumbnail=args.thumbnail)
        except (OSError, ValueError) as error:  # FileNotFoundError, mellarin.ModelError
            print(f"failed: {error}", file=sys.stderr)
            failed += 1
            continue
        out = os.path.join(args.out_dir, os.path.basename(model) + ".png")
        write_png(out, image)
        print(f"{out}: {stats.triangles} triangles, {stats.milliseconds:.0f} ms")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
