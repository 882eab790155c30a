/*
 * Moves RGBA8 pictures between memory and PNG files through libpng's simplified API. Both
 * functions report failure by returning false with the path and the reason in *error, which stays
 * untouched on success.
 */
#include "Png.h"

#include <png.h>

#include <cstring>

bool readPng(const std::string& path, Picture* out, std::string* error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    *error = path + ": " + image.message;
    return false;
  }
  // Tested once the header is known but before the pixel buffer is sized: 16384 x 16384 at 4 bytes
  // a pixel already takes 1 GiB.
  if (image.width == 0 || image.height == 0 || image.width > kMaxPictureSide || image.height > kMaxPictureSide) {
    png_image_free(&image);
    *error = path + ": picture of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
             " pixels (at most " + std::to_string(kMaxPictureSide) + " a side)";
    return false;
  }
  // libpng converts whatever the file holds to this format, so the buffer is width * height * 4
  // bytes.
  image.format = PNG_FORMAT_RGBA;
  out->width = int(image.width);
  out->height = int(image.height);
  out->rgba.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, out->rgba.data(), 0, nullptr)) {
    *error = path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  return true;
}

bool writePng(const std::string& path, const Picture& picture, std::string* error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(picture.width);
  image.height = png_uint_32(picture.height);
  image.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&image, path.c_str(), 0, picture.rgba.data(), 0, nullptr)) {
    *error = path + ": " + image.message;
    return false;
  }
  return true;
}
