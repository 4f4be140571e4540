/*
 * Writes a picture or a mesh to a stream as one JSON line followed by bare binary blocks. Both
 * writers settle the sizes before the header goes out, because the reader finds the blocks by
 * those counts alone and nothing separates them. A failed write stops the ones after it, and
 * finish turns the result into the return value and the error text.
 */
#include "mellarin-render/pipe_output.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

namespace mellarin {
namespace {

bool fail(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
    return false;
}

// The indent of -1 keeps the JSON on one line, and line breaks inside strings are escaped, so the
// newline added here is the only one and marks where the binary data starts.
std::string headerLine(const nlohmann::json& header) {
    // Names and warnings come from files and may hold any bytes; JSON wants UTF-8.
    return header.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// An empty vector's data() may be null, so a size of zero succeeds without calling fwrite.
bool writeAll(std::FILE* out, const void* data, size_t size) {
    return size == 0 || std::fwrite(data, 1, size, out) == size;
}

// The flush is part of the check: fwrite may only have filled the buffer, and a closed pipe can
// show up first here.
bool finish(std::FILE* out, bool ok, std::string* error) {
    if (ok && std::fflush(out) == 0) return true;
    return fail(error, std::string("cannot write the standard output: ") + std::strerror(errno));
}

const char* byteOrder() {
    // In memory the value 1 is the bytes 01 00 on a little-endian machine and 00 01 on a
    // big-endian one, so the first byte tells them apart.
    const uint16_t probe = 1;
    uint8_t first = 0;
    std::memcpy(&first, &probe, 1);
    return first == 1 ? "little" : "big";
}

}  // namespace

const char* upAxisName(UpAxis axis) {
    switch (axis) {
        case UpAxis::kPosX:
            return "+x";
        case UpAxis::kNegX:
            return "-x";
        case UpAxis::kPosY:
            return "+y";
        case UpAxis::kNegY:
            return "-y";
        case UpAxis::kPosZ:
            return "+z";
        case UpAxis::kNegZ:
            return "-z";
        case UpAxis::kAuto:
            break;
    }
    return "auto";
}

bool writeRawPicture(std::FILE* out, const Image& image, const FileReport& report,
                     std::string* error) {
    // Widened before multiplying, since 50000 by 50000 would already overflow an int.
    const size_t pixels = size_t(image.width) * size_t(image.height);
    // rgba holds four bytes a pixel even without alpha. A mismatch is caught before the header is
    // written, so the reader gets no partial message.
    if (image.width <= 0 || image.height <= 0 || image.rgba.size() != pixels * 4) {
        return fail(error, "internal error: malformed picture");
    }
    const int channels = image.has_alpha ? 4 : 3;
    const nlohmann::json header = {
        {"format", "raw-picture"},
        {"width", image.width},
        {"height", image.height},
        {"channels", channels},
        {"triangles", report.triangles},
        {"vertices", report.vertices},
        {"render_width", report.render_width},
        {"render_height", report.render_height},
        {"hit_pixels", report.hit_pixels},
        {"shadowed_pixels", report.shadowed_pixels},
        {"milliseconds", report.milliseconds},
        {"warnings", report.warnings},
    };
    const std::string line = headerLine(header);
    bool ok = writeAll(out, line.data(), line.size());
    if (channels == 4) {
        ok = ok && writeAll(out, image.rgba.data(), image.rgba.size());
    } else {
        std::vector<uint8_t> rgb(pixels * 3);
        // Drops each fourth byte: pixel 1 moves from offset 4 to offset 3, and two pixels shrink
        // from 8 bytes to 6.
        for (size_t i = 0; i < pixels; ++i) std::memcpy(&rgb[3 * i], &image.rgba[4 * i], 3);
        ok = ok && writeAll(out, rgb.data(), rgb.size());
    }
    return finish(out, ok, error);
}

bool writeMeshDump(std::FILE* out, const ImportedMesh& mesh, UpAxis up_axis, const float base[3],
                   const std::vector<std::string>& warnings, std::string* error) {
    const size_t vertices = mesh.vertexCount();
    std::vector<float> normals(mesh.normals);
    // Pads missing normals with zeros and cuts extra ones, so the block has the length the vertex
    // count promises.
    normals.resize(vertices * 3, 0.0f);
    std::vector<float> colors(vertices * 3);
    std::vector<uint8_t> has_color(vertices, 0);
    for (size_t v = 0; v < vertices; ++v) {
        // A colour counts as the file's own only if it is flagged and all three components exist;
        // vertex 2 needs at least 9 floats in colors.
        const bool own =
            v < mesh.has_color.size() && mesh.has_color[v] != 0 && 3 * v + 2 < mesh.colors.size();
        has_color[v] = own ? 1 : 0;
        for (size_t c = 0; c < 3; ++c) colors[3 * v + c] = own ? mesh.colors[3 * v + c] : base[c];
    }
    const nlohmann::json header = {
        {"format", "mesh"},
        {"vertices", vertices},
        {"triangles", mesh.triangleCount()},
        {"up_axis", upAxisName(up_axis)},
        {"byte_order", byteOrder()},
        {"warnings", warnings},
    };
    const std::string line = headerLine(header);
    // The four-byte values come before the single bytes of has_color, so each block starts at a
    // multiple of four after the header. Four vertices and two triangles take 48 + 48 + 48 + 24 +
    // 4 = 172 bytes.
    const bool ok = writeAll(out, line.data(), line.size()) &&
                    writeAll(out, mesh.positions.data(), vertices * 3 * sizeof(float)) &&
                    writeAll(out, normals.data(), normals.size() * sizeof(float)) &&
                    writeAll(out, colors.data(), colors.size() * sizeof(float)) &&
                    writeAll(out, mesh.indices.data(), mesh.indices.size() * sizeof(uint32_t)) &&
                    writeAll(out, has_color.data(), has_color.size());
    return finish(out, ok, error);
}

}  // namespace mellarin
