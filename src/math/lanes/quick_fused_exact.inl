// The quick fused forms (lanes8_simd128.h has the reason for them) of the lane types whose
// fmadd is rounded once by an instruction or std::fma: fmadd itself, never a suspect.
// Included inside those lane types' namespaces, after their fused operations.

struct Suspects {};
MELLARIN_LANE_OP Suspects noSuspects() {
    return Suspects{};
}
MELLARIN_LANE_OP bool anySuspect(Suspects) {
    return false;
}
MELLARIN_LANE_OP F fmaddQuick(F a, F b, F c, Suspects*) {
    return fmadd(a, b, c);
}
MELLARIN_LANE_OP F fmsubQuick(F a, F b, F c, Suspects*) {
    return fmsub(a, b, c);
}
MELLARIN_LANE_OP F fmaddExact(F a, F b, F c) {
    return fmadd(a, b, c);
}
MELLARIN_LANE_OP F fmsubExact(F a, F b, F c) {
    return fmsub(a, b, c);
}
