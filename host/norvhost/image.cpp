#include "host/norvhost/image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/norvhost/tool_error.h"

namespace norv::tool {

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  // "r+b" opens an existing file for writing without truncating it; only when there is none is
  // one created.
  std::FILE* file = std::fopen(path_.c_str(), "r+b");
  if (file == nullptr && errno == ENOENT) {
    file = std::fopen(path_.c_str(), "wb");
    created_ = file != nullptr;
  }
  if (file == nullptr) {
    throw ToolError("cannot write " + path_ + ": " + std::strerror(errno));
  }
  std::fclose(file);
}

OutputFile::~OutputFile() {
  if (created_ && !kept_) std::remove(path_.c_str());
}

}  // namespace norv::tool

#if NORVHOST_PNG
#include <png.h>

#include <csetjmp>
#include <memory>
#include <vector>

namespace norv::tool {

namespace {

struct PngFailure {
  char message[256] = "";
};

void PngError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message);
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// The libpng conversation, kept free of objects with destructors so that its error jump skips
// none. Answers false with `failure` filled when libpng gave up.
bool EncodePng(std::FILE* file, const Image& image, int level, const png_bytep* rows,
               PngFailure* failure) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, failure, &PngError, &PngWarning);
  if (png == nullptr) {
    std::snprintf(failure->message, sizeof failure->message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (failure->message[0] == '\0')
      std::snprintf(failure->message, sizeof failure->message, "out of memory");
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // libpng's own choice (trying all five filters on every row, then zlib's level 6) takes longer
  // than drawing the picture. Up to level 6 one filter serves every row instead: UP, as a rendered
  // picture changes little from one row to the next, which leaves small values for zlib. From 7 on,
  // size matters more than time and libpng chooses per row. Level 0 only stores.
  png_set_filter(png, PNG_FILTER_TYPE_BASE,
                 level == 0 ? PNG_FILTER_NONE : (level >= 7 ? PNG_ALL_FILTERS : PNG_FILTER_UP));
  png_set_compression_level(png, level);
  png_write_info(png, info);
  png_write_image(png, const_cast<png_bytepp>(rows));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool PngAvailable() { return true; }

void WritePng(const std::string& path, const Image& image, int level) {
  if (level < 0 || level > 9) throw ToolError("the PNG level must be from 0 to 9");
  std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(image.At(0, y));
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw ToolError("cannot write " + path + ": " + std::strerror(errno));
  PngFailure failure;
  bool written = EncodePng(file, image, level, rows.data(), &failure);
  if (written && std::fflush(file) != 0) {
    std::snprintf(failure.message, sizeof failure.message, "%s", std::strerror(errno));
    written = false;
  }
  if (std::fclose(file) != 0 && written) {
    std::snprintf(failure.message, sizeof failure.message, "%s", std::strerror(errno));
    written = false;
  }
  if (!written) {
    std::remove(path.c_str());
    throw ToolError("cannot write " + path + ": " + failure.message);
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

void WritePng(const std::string& path, const Image&, int) {
  throw ToolError("cannot write " + path + ": this norvhost was built without libpng");
}

Image ReadPng(const std::string& path) {
  throw ToolError("cannot read " + path + ": this norvhost was built without libpng");
}

}  // namespace norv::tool

#endif
