// A file a command writes, written so that the user's file is never lost: the new content goes to a
// temporary file in the target's folder, which replaces the target only once it is complete and on
// the disk. A failure, an exception, a signal that ends the process (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGPIPE, SIGUSR1/2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF ...) or a crash of a server
// loaded in the process (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT ...) before then leaves the
// target as it was and no temporary file. On Linux the temporary file is anonymous (O_TMPFILE) and
// gets a name only at the commit, so that not even SIGKILL leaves one; where the file system has no
// anonymous files, and on Windows (Ctrl+C, Ctrl+Break, closing the console), it is a hidden file
// beside the target that the signal handler removes. The tool never removes or truncates a path it
// did not create.
//
// Streams are written in place, never replaced: `-` (standard output), a path that names one of
// the tool's descriptors (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N: written through
// that very descriptor, so a file the shell opened with `>>` is appended to), a character device,
// a FIFO (with a reader), a socket (connected to) or a terminal. A symbolic link is followed to the
// file it names, also when that file does not exist yet: then it is created in the link target's
// folder. A replaced regular file keeps its mode, and its owner and group where the tool may set
// them (as root). A directory, a block device or a loop of links is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norv::tool {

// Gives every standard stream (0, 1, 2) that the tool was started without the null device, so that
// no file the tool opens later takes its number and receives what is printed. Call it first thing.
// A path naming such a stream (/dev/stdout with standard output closed) is then refused.
void ReserveStandardStreams();

class OutputFile {
 public:
  // Claims `path` before any work, so that a path that cannot be written fails at once: the
  // target, when it exists, must be writable, and the temporary file is created in its folder
  // (which shows that the folder exists and takes new files). Throws ToolError
  // "cannot write PATH: REASON".
  explicit OutputFile(std::string path);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Without Commit(), removes the temporary file; the target is untouched.
  ~OutputFile();

  const std::string& path() const { return path_; }
  // Whether the output goes to the tool's own standard output (`-`, /dev/stdout, the pipe or file
  // standard output is): the command then prints its report on standard error instead.
  bool IsStandardOutput() const { return standardOutput_; }

  // Appends bytes. Answers false when they could not be written; the first failure's reason is
  // kept, every later write does nothing, and Commit() reports it. Never throws: libpng's write
  // callback uses it.
  bool Put(const void* data, std::size_t size) noexcept;
  // The same, throwing ToolError "cannot write PATH: REASON" on a failure.
  void Write(std::string_view text);
  // Throws that ToolError when a write has failed.
  void ThrowIfFailed() const;

  // Writes what is buffered, puts the file on the disk and renames it over the target (a stream:
  // writes what is buffered). Throws ToolError on any failure, after which the target is as it
  // was and the temporary file gone.
  void Commit();

 private:
  bool Flush() noexcept;
  void Close() noexcept;
  void LinkAnonymous();
  [[noreturn]] void ThrowFailure() const;

  std::string path_;       // as the user named it: the messages say it
  std::string target_;     // the file replaced or created: `path_` with links followed
  std::string temporary_;  // the named temporary file; empty when anonymous or in place
  bool inPlace_ = false;   // a stream, written where it is
  bool standardOutput_ = false;
  int slot_ = -1;              // where the temporary file is registered for the signal handler
  std::intptr_t handle_ = -1;  // the open file: a descriptor, or a HANDLE on Windows
  std::string buffer_;
  int error_ = 0;  // the first failure's system error code; 0 while all is well
  bool committed_ = false;
};

// A path given with the option that named it ("-o", "--kettle"; empty for a library named on the
// command line).
struct NamedPath {
  std::string option;
  std::string path;
};

// Why a command's paths cannot go together: the option to blame and what is wrong.
struct PathConflict {
  std::string option;
  // "'PATH' is the file -o writes", "'PATH' is the library --kettle loads", "'PATH' is a library
  // to check"
  std::string message;
};

// Checks one command's outputs against each other and against the libraries it loads, before any
// work: two outputs that are one file or one stream (the same file, through any spelling or link,
// or both standard output), or an output that is one of the libraries, answer the first such
// conflict. A path that cannot be resolved conflicts with nothing: its claim or its load reports
// it.
std::optional<PathConflict> FindConflict(const std::vector<NamedPath>& outputs,
                                         const std::vector<NamedPath>& libraries);

}  // namespace norv::tool
