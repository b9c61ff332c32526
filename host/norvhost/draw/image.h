// An 8-bit RGB picture and its PNG file form.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/norvhost/common/output_file.h"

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

// zlib's compression levels: 0 stores, 9 is the smallest and slowest. The default encodes a
// 1920x1080 render in about a third of the time libpng's own settings take, in a file half as
// large again; every level gives a standard 8-bit RGB PNG file.
inline constexpr int kDefaultPngLevel = 2;

// Whether this build can write PNG files (a cross build may lack libpng).
bool PngAvailable();

// A PNG file written row by row as a picture's rows become ready: an 8-bit RGB picture compressed
// at `level` (0 to 9), into an output file, which the caller commits once Finish() has written the
// end. Every failure throws ToolError naming the file.
class PngWriter {
 public:
  // Writes the picture's header.
  PngWriter(OutputFile& file, int width, int height, int level);
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;
  ~PngWriter();

  // Writes rows `top` to `bottom` - 1 of `image` (as wide as the header says); the rows of the
  // picture must come top to bottom, each once.
  void WriteRows(const Image& image, int top, int bottom);
  // Writes the end of the picture after the last row.
  void Finish();

  struct State;  // libpng's side, defined where the file is written

 private:
  std::unique_ptr<State> state_;
};

}  // namespace norv::tool
