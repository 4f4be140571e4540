// The command-line tool's sub-pixel cameras (tools/meshprep/sub_pixel_camera.cpp) on the cases
// the JS tests send, one per line on stdin: "WIDTH HEIGHT FOV FACTOR SX SY e0 e1 e2 t0 t1 t2 u0
// u1 u2" (floats as the shortest decimal that reads back exactly). Prints the moved target's
// three floats per case, each with 9 significant digits (enough to read back exactly).
#include <cstdio>
#include <iostream>
#include <string>

#include "meshprep/sub_pixel_camera.h"

int main() {
    kel_render_params p{};
    int factor = 0, sx = 0, sy = 0;
    std::string token;
    while (std::cin >> p.width >> p.height >> token) {
        p.fov_degrees = std::stof(token);
        std::cin >> factor >> sx >> sy;
        for (float* v : {p.eye, p.target, p.up}) {
            for (int i = 0; i < 3; ++i) {
                std::cin >> token;
                v[i] = std::stof(token);
            }
        }
        const kel_render_params out = mellarin::subPixelParams(p, factor, sx, sy);
        std::printf("%.9g %.9g %.9g\n", double(out.target[0]), double(out.target[1]),
                    double(out.target[2]));
    }
}
