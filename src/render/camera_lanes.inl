// primaryDirection on eight pixels, written once over the lane type L of math/lanes8.h; included,
// inside an unnamed namespace, by the kernels of both fast renderers that trace primary rays.

// primaryDirection for the pixels (xs[i], ys[i]).
MELLARIN_LANE_FN inline L::V3 primaryDirections(const RenderSetup& s, L::I xs, L::I ys,
                                                int32_t width, int32_t height) {
    const L::F half = L::splat(0.5f);
    const L::F two = L::splat(2.0f);
    const L::F one = L::splat(1.0f);
    const L::F q = L::div(L::add(L::fromInt(xs), half), L::splat(static_cast<float>(width)));
    const L::F sx = L::mul(L::fmsub(q, two, one), L::splat(s.half_width));
    const L::F r = L::div(L::add(L::fromInt(ys), half), L::splat(static_cast<float>(height)));
    // fma(-r, 2, 1): -(r * 2) + 1 rounded once.
    const L::F sy = L::mul(L::fnmadd(r, two, one), L::splat(s.half_height));
    const L::V3 along = L::add3(L::add3(L::splat3(s.forward), L::scale3(L::splat3(s.right), sx)),
                                L::scale3(L::splat3(s.camera_up), sy));
    return L::normalize3(along);
}
