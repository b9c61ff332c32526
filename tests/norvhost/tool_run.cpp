/*
 * Runs programs as child processes and turns what they leave into values a test can compare.
 * StartProgram forks and points the child's output at two files in the scratch folder;
 * FinishProgram waits, then reads them into a ToolRun. RunTool and RunShell build an argument list
 * and go through RunProgram, which does both. Each start truncates the same two files, so finish
 * one program before starting the next.
 */
#include "tests/norvhost/tool_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string_view>

extern char** environ;

namespace norv::test {

std::string ReadFile(const fs::path& path) {
  // A file that cannot be opened reads as an empty string, just as an empty file does.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

const fs::path& Scratch() {
  static const fs::path folder = [] {
    fs::path path = fs::temp_directory_path() / ("norvhost_test_" + std::to_string(getpid()));
    fs::create_directories(path);
    return path;
  }();
  return folder;
}

namespace {

// Removes the scratch folder when the program ends.
class ScratchCleanup : public ::testing::Environment {
 public:
  void TearDown() override { fs::remove_all(Scratch()); }
};
::testing::Environment* const kScratchCleanup =
    ::testing::AddGlobalTestEnvironment(new ScratchCleanup);

}  // namespace

fs::path OutputFolder(const std::string& name) {
  const fs::path folder = Scratch() / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// `all` is a copy because argv needs writable char pointers, and its strings must live until
// execve. A failed fork returns -1.
pid_t StartProgram(std::vector<std::string> all, const Launch& launch) {
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables;
  for (char** v = environ; *v != nullptr; ++v) {
    if (!std::string_view(*v).starts_with("NORV_SERVER_PATH=")) variables.push_back(*v);
  }
  if (launch.serverPath) variables.push_back("NORV_SERVER_PATH=" + *launch.serverPath);
  std::vector<char*> envp;
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  // Built before fork, since a std::string may allocate and another thread may hold the heap's
  // lock at the fork.
  const std::string outPath = (Scratch() / "stdout").string();
  const std::string errPath = (Scratch() / "stderr").string();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The child: only calls that are safe between fork and exec.
  const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // _exit keeps the child from flushing stdio buffers or running exit handlers copied from the
  // parent. 126 means setup failed, 127 that execve did.
  if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
  if (launch.extraDescriptor && dup2(out, 9) < 0) _exit(126);
  // An ignored signal stays ignored across execve, so each is reset here; SIGKILL and SIGSTOP
  // refuse the call, which does no harm.
  for (int number = 1; number < NSIG; ++number) signal(number, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Must follow the loop, which would undo SIG_IGN. With the signal ignored, a write past the
  // limit fails with EFBIG instead.
  signal(SIGXFSZ, launch.ignoreFileSizeSignal ? SIG_IGN : SIG_DFL);
  const rlimit limit = {launch.fileSizeLimit, launch.fileSizeLimit};
  const rlimit noCore = {0, 0};  // a signal that dumps core leaves no file behind
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || setrlimit(RLIMIT_CORE, &noCore) != 0) _exit(126);
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

ToolRun FinishProgram(pid_t pid) {
  ToolRun run;
  int status = 0;
  if (waitpid(pid, &status, 0) == pid) {
    // A child ended by SIGKILL, signal 9, gives 137. If waitpid fails, exitCode keeps its -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  run.out = ReadFile(Scratch() / "stdout");
  run.err = ReadFile(Scratch() / "stderr");
  return run;
}

ToolRun RunProgram(const std::vector<std::string>& all, const Launch& launch) {
  return FinishProgram(StartProgram(all, launch));
}

std::vector<std::string> Prefixed(const std::vector<std::string>& arguments) {
  std::vector<std::string> all = {NORVHOST_PATH};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return all;
}

ToolRun RunTool(const std::vector<std::string>& arguments) {
  return RunProgram(Prefixed(arguments));
}

ToolRun RunShell(const std::string& script) {
  const std::string tool = Quoted(NORVHOST_PATH);
  std::string command;
  std::size_t from = 0;
  // 8 is the length of NORVHOST. For "NORVHOST --list", at is 0, from becomes 8, and the final
  // append adds " --list".
  for (std::size_t at; (at = script.find("NORVHOST", from)) != std::string::npos; from = at + 8) {
    command.append(script, from, at - from).append(tool);
  }
  return RunProgram({"/bin/sh", "-c", command.append(script, from)});
}

std::string Quoted(const fs::path& path) {
  return std::string("'").append(path.string()).append("'");
}

std::string Faulty(const std::string& name) {
  return std::string(FAULTY_DIR) + "/faulty_" + name + ".so";
}

std::string Hostile(const std::string& name) {
  return std::string(FAULTY_DIR) + "/hostile_" + name + ".so";
}

std::string DescriptionFile() {
  return fs::path(DESCRIBED_PATH).replace_extension(".norv.json").string();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final newline adds no empty last line, but blank lines inside the text are kept: "a\n\nb\n"
  // gives "a", "" and "b".
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> FailLines(const std::string& out) {
  std::vector<std::string> lines;
  for (const std::string& line : Lines(out)) {
    if (line.starts_with("FAIL ")) lines.push_back(line);
  }
  return lines;
}

bool HasLine(const std::string& text, const std::string& line) {
  const std::vector<std::string> lines = Lines(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

namespace {

// Whether `line`, where each @n@ stands for a run of digits (as long as it goes), is the text of
// `text` from `at` on.
bool ListedLineAt(const std::string& text, std::size_t at, std::string_view line) {
  const std::size_t hole = line.find("@n@");
  const std::string_view before = line.substr(0, hole);
  if (text.compare(at, before.size(), before) != 0) return false;
  if (hole == std::string_view::npos) return true;
  // With "took @n@ ms" against "took 12 ms", before is "took ", end stops after 12, and the
  // recursion matches " ms". At least one digit is required.
  std::size_t end = at + before.size();
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  return end > at + before.size() && ListedLineAt(text, end, line.substr(hole + 3));
}

}  // namespace

bool HasListedLine(const std::string& text, const std::string& line) {
  // Tries every offset, so unlike HasLine a match may start or end inside a line.
  for (std::size_t at = 0; at <= text.size(); ++at) {
    if (ListedLineAt(text, at, line)) return true;
  }
  return false;
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives no fixed order; sorting lets tests compare against a literal list.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace norv::test
