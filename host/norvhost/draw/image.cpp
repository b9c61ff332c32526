#include "host/norvhost/draw/image.h"

#include "host/norvhost/common/tool_error.h"

#if NORVHOST_PNG
#include <png.h>

#include <csetjmp>
#include <cstdio>

namespace norv::tool {

struct PngWriter::State {
  OutputFile* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  char failure[256] = "";
};

namespace {

void PngError(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngWriter::State*>(png_get_error_ptr(png));
  std::snprintf(state->failure, sizeof state->failure, "%s", message);
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// libpng's output goes to the output file; a failed write ends libpng's call through its error
// jump, and the file keeps the reason.
void PutBytes(png_structp png, png_bytep data, png_size_t size) {
  auto* state = static_cast<PngWriter::State*>(png_get_io_ptr(png));
  if (!state->file->Put(data, size)) png_error(png, "the write failed");
}

// The output file puts everything on the disk when it is committed.
void FlushNothing(png_structp) {}

// The calls into libpng, each in a function of its own that holds no object with a destructor, so
// that libpng's error jump back to it skips none. Each answers false when libpng gave up.
bool StartPng(PngWriter::State* state, int width, int height, int level) {
  if (setjmp(png_jmpbuf(state->png))) return false;
  png_set_write_fn(state->png, state, &PutBytes, &FlushNothing);
  png_set_IHDR(state->png, state->info, static_cast<png_uint_32>(width),
               static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // libpng's own choice (trying all five filters on every row, then zlib's level 6) takes longer
  // than drawing the picture. Up to level 6 one filter serves every row instead: UP, as a rendered
  // picture changes little from one row to the next, which leaves small values for zlib. From 7
  // on, size matters more than time and libpng chooses per row. Level 0 only stores.
  png_set_filter(state->png, PNG_FILTER_TYPE_BASE,
                 level == 0 ? PNG_FILTER_NONE : (level >= 7 ? PNG_ALL_FILTERS : PNG_FILTER_UP));
  png_set_compression_level(state->png, level);
  png_write_info(state->png, state->info);
  return true;
}

void PutRows(png_structp png, const Image& image, int top, int bottom) {
  for (int y = top; y < bottom; ++y) png_write_row(png, image.At(0, y));
}

bool WritePngRows(PngWriter::State* state, const Image& image, int top, int bottom) {
  if (setjmp(png_jmpbuf(state->png))) return false;
  PutRows(state->png, image, top, bottom);
  return true;
}

bool EndPng(PngWriter::State* state) {
  if (setjmp(png_jmpbuf(state->png))) return false;
  png_write_end(state->png, nullptr);
  return true;
}

// A failed write is reported with the system's reason, anything else with libpng's.
[[noreturn]] void Fail(const PngWriter::State& state) {
  state.file->ThrowIfFailed();
  throw ToolError("cannot write " + state.file->path() + ": " +
                  (state.failure[0] != '\0' ? state.failure : "out of memory"));
}

}  // namespace

bool PngAvailable() { return true; }

PngWriter::PngWriter(OutputFile& file, int width, int height, int level)
    : state_(std::make_unique<State>()) {
  if (level < 0 || level > 9) throw ToolError("the PNG level must be from 0 to 9");
  state_->file = &file;
  state_->png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, state_.get(), &PngError, &PngWarning);
  if (state_->png != nullptr) state_->info = png_create_info_struct(state_->png);
  if (state_->info == nullptr || !StartPng(state_.get(), width, height, level)) Fail(*state_);
}

PngWriter::~PngWriter() {
  if (state_->png != nullptr) png_destroy_write_struct(&state_->png, &state_->info);
}

void PngWriter::WriteRows(const Image& image, int top, int bottom) {
  if (!WritePngRows(state_.get(), image, top, bottom)) Fail(*state_);
}

void PngWriter::Finish() {
  if (!EndPng(state_.get())) Fail(*state_);
  png_destroy_write_struct(&state_->png, &state_->info);
}

}  // namespace norv::tool

#else

namespace norv::tool {

struct PngWriter::State {};

bool PngAvailable() { return false; }

PngWriter::PngWriter(OutputFile& file, int, int, int) {
  throw ToolError("cannot write " + file.path() + ": this norvhost was built without libpng");
}

PngWriter::~PngWriter() = default;

void PngWriter::WriteRows(const Image&, int, int) {}

void PngWriter::Finish() {}

}  // namespace norv::tool

#endif
