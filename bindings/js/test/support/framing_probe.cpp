// The command-line tool's framing (tools/framing.cpp) on the cases the JS tests send, one per
// line on stdin: "AZIMUTH ELEVATION WIDTH HEIGHT FOV P p1 p2 ... pP I i1 i2 ... iI" (P floats of
// positions, I index entries; numbers as the shortest decimal that reads back exactly). Prints
// "eye0 eye1 eye2 target0 target1 target2 up0 up1 up2" per case, each with 17 digits.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "meshprep/framing.h"

int main() {
    std::string token;
    while (std::cin >> token) {
        mellarin::ViewAngles view;
        view.azimuth_deg = std::stod(token);
        int width = 0, height = 0;
        double fov = 0;
        std::cin >> token;
        view.elevation_deg = std::stod(token);
        std::cin >> width >> height >> token;
        fov = std::stod(token);
        size_t count = 0;
        std::cin >> count;
        std::vector<float> positions(count);
        for (float& p : positions) {
            std::cin >> token;
            p = std::stof(token);
        }
        std::cin >> count;
        std::vector<uint32_t> indices(count);
        for (uint32_t& i : indices) {
            std::cin >> token;
            i = static_cast<uint32_t>(std::stoul(token));
        }
        const mellarin::FramedCamera cam = mellarin::frameCamera(
            positions.data(), positions.size(), indices.empty() ? nullptr : indices.data(),
            indices.size(), view, width, height, fov);
        for (const double* v : {cam.eye, cam.target, cam.up}) {
            std::printf("%.17g %.17g %.17g ", v[0], v[1], v[2]);
        }
        std::printf("\n");
    }
    return 0;
}
