"""mellarin.fit_camera: the framing the command-line tool uses, so both show a mesh alike.

Everything is computed in double precision from the float32 positions the library would
see; the results are converted to float only when render() fills the parameter record.
"""

import math

from . import _arrays
from ._render import DEFAULT_SIZE

__all__ = ["VIEWS", "fit_camera"]

# Named views as (azimuth, elevation) in degrees; y is up, the front view looks along -z.
VIEWS = {
    "front": (0.0, 0.0),
    "back": (180.0, 0.0),
    "right": (90.0, 0.0),
    "left": (-90.0, 0.0),
    "top": (0.0, 90.0),
    "bottom": (0.0, -90.0),
    "iso": (45.0, 30.0),
}


def _radians(degrees):
    return degrees * (math.pi / 180.0)


def _view_angles(view):
    if isinstance(view, str):
        try:
            return VIEWS[view]
        except KeyError:
            raise ValueError(f"view: unknown view {view!r}; use one of {sorted(VIEWS)} "
                             "or an (azimuth, elevation) pair in degrees") from None
    try:
        azimuth, elevation = view
    except (TypeError, ValueError):
        raise ValueError(f"view: expected a name or (azimuth, elevation), got {view!r}") from None
    return _arrays.real("view azimuth", azimuth), _arrays.real("view elevation", elevation)


def _referenced(pos, idx):
    """Indices of the referenced vertices, with repeats; None means every vertex.

    Only whole triples count. An index past the last vertex stands for the origin, where the
    library puts such a corner; it is returned as vertex_count and resolved by the caller.
    """
    if idx is None or idx.count == 0:
        return None
    vertex_count = pos.count // 3
    entries = idx.owner[: idx.count - idx.count % 3]
    np = _arrays.np
    if np is not None:
        return np.minimum(entries, vertex_count)
    return [min(i, vertex_count) for i in entries]


def _centre_and_radius(positions, indices):
    """Box centre and largest distance from it, over the positions whole triangles use.

    Comparisons are ordered ones: a NaN coordinate never becomes a bound, and any NaN
    distance makes the radius NaN (which the caller replaces by 1).
    """
    pos = _arrays.floats("positions", positions)
    idx = None if indices is None else _arrays.indices("indices", indices)
    used = _referenced(pos, idx)
    np = _arrays.np
    if np is not None:
        points = pos.owner.reshape(-1, 3) if pos.count else np.zeros((0, 3), np.float32)
        points = np.vstack([points[: pos.count // 3], np.zeros((1, 3), np.float32)])
        points = points[used] if used is not None else points[:-1]
        if not len(points):
            return (0.0, 0.0, 0.0), 0.0
        points = points.astype(np.float64)
        low = np.fmin.reduce(np.vstack([points, np.full((1, 3), np.inf)]), axis=0)
        high = np.fmax.reduce(np.vstack([points, np.full((1, 3), -np.inf)]), axis=0)
        centre = (low + high) / 2.0
        with np.errstate(invalid="ignore", over="ignore"):  # infinities give NaN: radius 1
            d = points - centre
            distances = np.sqrt(d[:, 0] * d[:, 0] + d[:, 1] * d[:, 1] + d[:, 2] * d[:, 2])
        radius = math.nan if np.isnan(distances).any() else float(distances.max())
        return tuple(centre.tolist()), radius

    flat = list(pos.owner or []) + [0.0, 0.0, 0.0]
    if used is None:
        used = range(pos.count // 3)
    points = [(flat[3 * i], flat[3 * i + 1], flat[3 * i + 2]) for i in used]
    if not points:
        return (0.0, 0.0, 0.0), 0.0
    low, high = [math.inf] * 3, [-math.inf] * 3
    for p in points:
        for k in range(3):
            if p[k] < low[k]:
                low[k] = p[k]
            if p[k] > high[k]:
                high[k] = p[k]
    centre = tuple((low[k] + high[k]) / 2.0 for k in range(3))
    radius = 0.0
    for x, y, z in points:
        dx, dy, dz = x - centre[0], y - centre[1], z - centre[2]
        r = math.sqrt(dx * dx + dy * dy + dz * dz)
        if r > radius or math.isnan(r):
            radius = r
    return centre, radius


def fit_camera(positions, indices=None, view="iso", size=DEFAULT_SIZE, fov=45.0):
    """Camera keywords (eye, target, up) for render() that frame the whole mesh.

    Only vertices referenced by whole index triples count (all vertices when indices is None
    or empty); an index past the last vertex counts as the origin, where the library puts
    that corner. view: one of VIEWS or an (azimuth, elevation) pair in degrees. Pass the
    same size and fov to render().
    """
    width, height = _arrays.image_size(size)
    fov = _arrays.real("fov", fov)
    if not 0.0 < fov < 180.0:
        raise ValueError(f"fov: must lie strictly between 0 and 180 degrees, got {fov}")
    azimuth, elevation = _view_angles(view)
    centre, radius = _centre_and_radius(positions, indices)
    if not radius > 0.0 or not math.isfinite(radius):
        radius = 1.0

    az, el = _radians(azimuth), _radians(elevation)
    direction = (math.cos(el) * math.sin(az), math.sin(el), math.cos(el) * math.cos(az))
    if abs(elevation) > 89.0:
        up = (0.0, 0.0, -1.0) if elevation > 0 else (0.0, 0.0, 1.0)
    else:
        up = (0.0, 1.0, 0.0)

    half = _radians(fov) / 2.0
    limit = min(half, math.atan(math.tan(half) * width / height))
    distance = radius * 1.1 / math.sin(limit)
    eye = tuple(centre[k] + distance * direction[k] for k in range(3))
    return {"eye": eye, "target": tuple(centre), "up": up}
