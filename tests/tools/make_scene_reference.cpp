// Writes the sample title's reference picture from the CPU rasteriser. When the scene changes:
//   cmake --build --preset default --target tools_make_scene_reference
//   build/tests/tools/tools_make_scene_reference tools/sample_title/reference/scene.png
#include <png.h>

#include <cstdio>

#include "scene_raster.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tools_make_scene_reference <scene.png>\n");
    return 2;
  }
  const ks::test::SceneImage img = ks::test::rasterise_scene();
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(img.width);
  image.height = png_uint_32(img.height);
  image.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&image, argv[1], 0, img.rgb.data(), 0, nullptr)) {
    std::fprintf(stderr, "can't write %s: %s\n", argv[1], image.message);
    return 1;
  }
  return 0;
}
