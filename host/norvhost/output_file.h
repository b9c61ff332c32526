// A file a command writes, written so that the user's file is never lost: the new content goes to a
// temporary file in the target's folder, which replaces the target only once it is complete and on
// the disk. A failure, an exception or SIGINT/SIGTERM/SIGHUP (Windows: Ctrl+C, Ctrl+Break, closing
// the console) before then removes the temporary file and leaves the target as it was. The tool
// never removes or truncates a path it did not create.
//
// A target that exists and is a character device or a pipe (/dev/null, /dev/stdout, a FIFO with a
// reader; Windows: NUL, CON) is written in place: it has no content to lose and cannot be replaced.
// Anything else that is not a regular file (a directory, a block device, a socket) is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace norv::tool {

class OutputFile {
 public:
  // Claims `path` before any work, so that a path that cannot be written fails at once: the
  // target, when it exists, must be writable, and the temporary file is created beside it (which
  // shows that the folder exists and takes new files). A symbolic link is followed: the file it
  // names is replaced. Throws ToolError "cannot write PATH: REASON".
  explicit OutputFile(std::string path);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Without Commit(), removes the temporary file; the target is untouched.
  ~OutputFile();

  const std::string& path() const { return path_; }

  // Appends bytes. Answers false when they could not be written; the first failure's reason is
  // kept, every later write does nothing, and Commit() reports it. Never throws: libpng's write
  // callback uses it.
  bool Put(const void* data, std::size_t size) noexcept;
  // The same, throwing ToolError "cannot write PATH: REASON" on a failure.
  void Write(std::string_view text);
  // Throws that ToolError when a write has failed.
  void ThrowIfFailed() const;

  // Writes what is buffered, puts the file on the disk and renames it over the target. Throws
  // ToolError on any failure, after which the target is as it was and the temporary file gone.
  void Commit();

 private:
  bool Flush() noexcept;
  void Close() noexcept;
  [[noreturn]] void ThrowFailure() const;

  std::string path_;           // as the user named it: the messages say it
  std::string target_;         // the file replaced: `path_` with a symbolic link followed
  std::string temporary_;      // empty when written in place
  int slot_ = -1;              // where the temporary file is registered for the signal handler
  std::intptr_t handle_ = -1;  // the open file: a descriptor, or a HANDLE on Windows
  std::string buffer_;
  int error_ = 0;  // the first failure's system error code; 0 while all is well
  bool committed_ = false;
};

// Whether two output paths name one file: the same file when both exist (also through another
// spelling, a symbolic or a hard link), else the same normalised absolute path.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace norv::tool
