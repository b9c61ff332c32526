// An 8-bit RGB picture and its PNG file form.
#pragma once

#include <cstdint>
#include <memory>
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

// A file a command is going to write, claimed before the command does any work, so that a path
// that cannot be written is reported at once rather than after the work. Claiming opens the file
// for writing without changing it, and creates it when it does not exist; a file created so is
// removed again unless Keep() is called (the command failed before writing it).
class OutputFile {
 public:
  // Throws ToolError "cannot write PATH: REASON" when the file cannot be opened for writing.
  explicit OutputFile(std::string path);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  const std::string& path() const { return path_; }
  void Keep() { kept_ = true; }

 private:
  std::string path_;
  bool created_ = false;
  bool kept_ = false;
};

// zlib's compression levels: 0 stores, 9 is the smallest and slowest. The default encodes a
// 1920x1080 render in about a third of the time libpng's own settings take, in a file half as
// large again; every level gives a standard 8-bit RGB PNG file.
inline constexpr int kDefaultPngLevel = 2;

// Whether this build can write and read PNG files (a cross build may lack libpng).
bool PngAvailable();

// A PNG file written row by row as a picture's rows become ready: an 8-bit RGB picture compressed
// at `level` (0 to 9). Every failure throws ToolError naming the file; a file that was not
// finished is removed when the writer goes away, so no partial file is left behind.
class PngWriter {
 public:
  // Creates (or empties) the file at `path` and writes the picture's header.
  PngWriter(const std::string& path, int width, int height, int level);
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;
  ~PngWriter();

  // Writes rows `top` to `bottom` - 1 of `image` (as wide as the header says); the rows of the
  // picture must come top to bottom, each once.
  void WriteRows(const Image& image, int top, int bottom);
  // Writes the end of the file after the last row and closes it.
  void Finish();

  struct State;  // libpng's side, defined where the file is written

 private:
  std::unique_ptr<State> state_;
};

// Writes `image` as a PNG file at `level`, as PngWriter does.
void WritePng(const std::string& path, const Image& image, int level = kDefaultPngLevel);
// Reads any PNG file as 8-bit RGB; throws ToolError naming the file when it cannot.
Image ReadPng(const std::string& path);

}  // namespace norv::tool
