// The image decoder of the texture reader, built here from Debian's stb header. Other
// libraries the importer pulls in export copies of the same functions; defining them in this
// library, hidden, binds every call of ours to this build, which follows the header's
// security updates, whatever those libraries carry.
#define STB_IMAGE_IMPLEMENTATION
#define STBIDEF extern __attribute__((visibility("hidden")))
#include <stb_image.h>
