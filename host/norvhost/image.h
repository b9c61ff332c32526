// An 8-bit RGB picture and its PNG file form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace norv::tool {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // row by row, three bytes a pixel

  Image() = default;
  Image(int w, int h) : width(w), height(h), rgb(static_cast<std::size_t>(w) * h * 3) {}
  std::uint8_t* At(int x, int y) { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
  const std::uint8_t* At(int x, int y) const {
    return &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
  }
};

// Whether this build can write and read PNG files (a cross build may lack libpng).
bool PngAvailable();
// Writes `image` as a PNG file; throws ToolError naming the file when it cannot.
void WritePng(const std::string& path, const Image& image);
// Reads any PNG file as 8-bit RGB; throws ToolError naming the file when it cannot.
Image ReadPng(const std::string& path);

}  // namespace norv::tool
