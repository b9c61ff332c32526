#include "host/norvhost/image.h"

#include "host/norvhost/tool_error.h"

#if NORVHOST_PNG
#include <png.h>

#include <cstring>

namespace norv::tool {

bool PngAvailable() { return true; }

void WritePng(const std::string& path, const Image& image) {
  png_image info;
  std::memset(&info, 0, sizeof info);
  info.version = PNG_IMAGE_VERSION;
  info.width = static_cast<png_uint_32>(image.width);
  info.height = static_cast<png_uint_32>(image.height);
  info.format = PNG_FORMAT_RGB;
  const int ok =
      png_image_write_to_file(&info, path.c_str(), 0, image.rgb.data(), image.width * 3, nullptr);
  if (ok == 0) {
    const std::string why = info.message;
    png_image_free(&info);
    throw ToolError("cannot write " + path + ": " + why);
  }
}

Image ReadPng(const std::string& path) {
  png_image info;
  std::memset(&info, 0, sizeof info);
  info.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&info, path.c_str()) == 0) {
    throw ToolError("cannot read " + path + ": " + info.message);
  }
  info.format = PNG_FORMAT_RGB;
  Image image(static_cast<int>(info.width), static_cast<int>(info.height));
  if (png_image_finish_read(&info, nullptr, image.rgb.data(), image.width * 3, nullptr) == 0) {
    const std::string why = info.message;
    png_image_free(&info);
    throw ToolError("cannot read " + path + ": " + why);
  }
  return image;
}

}  // namespace norv::tool

#else

namespace norv::tool {

bool PngAvailable() { return false; }

void WritePng(const std::string& path, const Image&) {
  throw ToolError("cannot write " + path + ": this norvhost was built without libpng");
}

Image ReadPng(const std::string& path) {
  throw ToolError("cannot read " + path + ": this norvhost was built without libpng");
}

}  // namespace norv::tool

#endif
