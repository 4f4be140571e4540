/*
 * Writes and reads PNG pictures through libpng's simplified interface, holding four bytes per
 * pixel in memory. writePngFile encodes into a temporary file, sets its mode, closes it, checks
 * the target once more and renames it; the first failure is kept in a reason string and stops the
 * rename. Once createTempFile has succeeded, every way out calls forgetTempFile, and only after
 * the rename or unlink has been tried.
 */
#include "mellarin-render/png_output.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mellarin-render/output_target.h"
#include "meshprep/stop_cleanup.h"

namespace mellarin {
namespace {

bool fail(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
    return false;
}

mode_t currentUmask() {
    // The mask can only be read by setting it, so it is put back at once. It belongs to the whole
    // process, not to one thread.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Encodes image into file. Returns "" or the reason it failed; a failed write reports the
// system's error (disk full, closed pipe) rather than the encoder's generic one.
std::string encodePng(const Image& image, FILE* file) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    std::vector<uint8_t> rgb;
    const void* pixels = image.rgba.data();
    if (image.has_alpha) {
        png.format = PNG_FORMAT_RGBA;
    } else {
        png.format = PNG_FORMAT_RGB;
        // Widening to size_t before multiplying keeps the product out of int range limits. A 512 x
        // 512 picture takes 786432 bytes here against 1048576 in rgba.
        rgb.resize(size_t(image.width) * size_t(image.height) * 3);
        for (size_t i = 0, n = rgb.size() / 3; i < n; ++i) {
            std::memcpy(&rgb[3 * i], &image.rgba[4 * i], 3);
        }
        pixels = rgb.data();
    }
    // Cleared so that an error number left by an earlier call is not reported as the write's.
    errno = 0;
    const int ok = png_image_write_to_stdio(&png, file, 0, pixels, 0, nullptr);
    const int write_errno = errno;
    std::string reason;
    if (!ok) {
        reason = std::ferror(file) && write_errno != 0 ? std::strerror(write_errno)
                                                       : std::string("PNG encoder: ") + png.message;
    }
    png_image_free(&png);
    // Small writes may still sit in the stream's buffer, so a full disk can show up only at this
    // flush. Standard output is never closed here and depends on it.
    if (reason.empty() && std::fflush(file) != 0) reason = std::strerror(errno);
    return reason;
}

bool writeToStandardOutput(const Image& image, std::string* error) {
    const std::string reason = encodePng(image, stdout);
    if (!reason.empty()) return fail(error, "cannot write the standard output: " + reason);
    return true;
}

}  // namespace

bool writePngFile(const std::string& path, const Image& image, std::string* error) {
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != size_t(image.width) * size_t(image.height) * 4) {
        return fail(error, "internal error: malformed picture");
    }
    if (isStandardOutput(path)) return writeToStandardOutput(image, error);
    int existing_mode = -1;
    if (!checkReplaceable(path, &existing_mode, error)) return false;
    const size_t slash = path.find_last_of('/');
    // Keeps the slash, so "out/a.png" gives "out/". The temporary file must share the target's
    // folder because rename cannot cross file systems.
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string temp;
    const int fd = createTempFile(dir, &temp);
    if (fd < 0) {
        return fail(error, "cannot write " + path + ": " + std::string(std::strerror(errno)));
    }
    FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        // Saved first, since close and unlink may change errno.
        const int why = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        forgetTempFile(temp);
        return fail(error, "cannot write " + path + ": " + std::strerror(why));
    }
    std::string reason = encodePng(image, file);
    // A replaced picture keeps its permissions; a new one gets what the umask allows.
    const mode_t mode = existing_mode >= 0 ? mode_t(existing_mode) : (0666 & ~currentUmask());
    // fchmod does not apply the umask, so the mode was masked above: with umask 022, 0666 becomes
    // 0644. Doing it before the rename means the picture never appears with the temporary file's
    // mode.
    if (reason.empty() && ::fchmod(fd, mode) != 0) reason = std::strerror(errno);
    // fclose comes first in the condition so that it runs even after a failure, yet an earlier
    // reason is kept.
    if (std::fclose(file) != 0 && reason.empty()) reason = std::strerror(errno);
    // Checked again at the last moment: what is at path may have changed while we rendered.
    std::string replace_error;
    if (reason.empty() && !checkReplaceable(path, &existing_mode, &replace_error)) {
        ::unlink(temp.c_str());
        forgetTempFile(temp);
        return fail(error, replace_error);
    }
    if (reason.empty() && std::rename(temp.c_str(), path.c_str()) != 0) {
        reason = std::string("cannot move the picture into place: ") + std::strerror(errno);
    }
    if (!reason.empty()) ::unlink(temp.c_str());
    forgetTempFile(temp);
    if (!reason.empty()) return fail(error, "cannot write " + path + ": " + reason);
    return true;
}

bool readPngFile(const std::string& path, Image* image, std::string* error) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        std::string reason = png.message;
        png_image_free(&png);
        return fail(error, "cannot read " + path + ": " + reason);
    }
    image->has_alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    // The stored alpha flag must be read before this line overwrites it. Asking for RGBA makes
    // PNG_IMAGE_SIZE four bytes per pixel, the size writePngFile demands.
    png.format = PNG_FORMAT_RGBA;
    image->width = static_cast<int>(png.width);
    image->height = static_cast<int>(png.height);
    image->rgba.assign(PNG_IMAGE_SIZE(png), 0);
    // By now *image has its new size, so a failed decode does not leave the old picture in it.
    if (!png_image_finish_read(&png, nullptr, image->rgba.data(), 0, nullptr)) {
        std::string reason = png.message;
        png_image_free(&png);
        return fail(error, "cannot decode " + path + ": " + reason);
    }
    return true;
}

}  // namespace mellarin
