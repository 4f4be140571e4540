// mellarin_texture.wasm: the texture decoder of the program's import (Debian's stb header,
// every format it reads, from memory), so that the package samples the texels the program
// samples, for JPEG as for PNG, in Node and in browsers alike. The host copies a file in
// through texture_alloc, calls texture_decode and reads the RGB texels out before freeing them.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_NO_THREAD_LOCALS
#include <stb_image.h>

#include <stdint.h>

__attribute__((export_name("texture_alloc"))) void* texture_alloc(int32_t size) {
  return size > 0 ? malloc((size_t)size) : 0;
}

__attribute__((export_name("texture_free"))) void texture_free(void* pointer) {
  free(pointer);
}

// The texels of an image file as 4 bytes a pixel (RGBA), top row first, with its size in
// size[0] and size[1] and its channels in size[2] (2 or 4: it has alpha); null when the file is
// no image stb reads or its header claims more than max_pixels.
// The header is read first, as the program reads it: a small file may claim gigabytes.
__attribute__((export_name("texture_decode"))) uint8_t* texture_decode(const uint8_t* data, int32_t length,
                                                                       int32_t max_pixels, int32_t size[3]) {
  int width = 0, height = 0, channels = 0;
  if (data == 0 || length <= 0 || !stbi_info_from_memory(data, length, &width, &height, &channels)) return 0;
  if (width <= 0 || height <= 0 || (int64_t)width * (int64_t)height > (int64_t)max_pixels) return 0;
  uint8_t* texels = stbi_load_from_memory(data, length, &width, &height, &channels, 4);
  size[0] = width;
  size[1] = height;
  size[2] = channels;
  return texels;
}
