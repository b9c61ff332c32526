// A PNG file that norvhost wrote, read back as the tool's 8-bit RGB picture, so that a test can
// look at its pixels. Native builds only: they always have libpng.
#pragma once

#include <png.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "host/norvhost/draw/image.h"

namespace norv::tool {

// Reads any PNG file as 8-bit RGB; throws std::runtime_error naming the file when it cannot.
inline Image ReadPng(const std::string& path) {
  png_image info;
  std::memset(&info, 0, sizeof info);
  info.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&info, path.c_str()) == 0) {
    throw std::runtime_error("cannot read " + path + ": " + info.message);
  }
  info.format = PNG_FORMAT_RGB;
  Image image(static_cast<int>(info.width), static_cast<int>(info.height));
  if (png_image_finish_read(&info, nullptr, image.rgb.data(), image.width * 3, nullptr) == 0) {
    const std::string why = info.message;
    png_image_free(&info);
    throw std::runtime_error("cannot read " + path + ": " + why);
  }
  return image;
}

}  // namespace norv::tool
