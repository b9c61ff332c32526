// The files a command writes: claimed before any work, never lost or left half-written whatever
// ends the command, written in place where they are devices, pipes or standard output, and kept
// apart from each other and from the libraries.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "server_files.h"
#include "tests/norvhost/tool_run.h"

namespace norv::test {
namespace {

// A user's file, binary, that a failed or interrupted command must leave byte for byte.
const std::string kUsersFile = std::string("the user's own file\0\xff\x89PNG\r\n", 28);

// The user's out.png and out.obj in `folder` byte for byte as they were, and nothing beside them.
void ExpectUsersPictureAndModelKept(const fs::path& folder) {
  EXPECT_TRUE(ReadFile(folder / "out.png") == kUsersFile);
  EXPECT_TRUE(ReadFile(folder / "out.obj") == kUsersFile);
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"out.obj", "out.png"}));
}

// A write that fails part way (here at a file-size limit, as on a full disk) is an error naming
// the file; every output the command was writing is as it was, and no temporary file is left,
// whether the limit's signal is ignored or not.
TEST(OutputFiles, FailedWriteLeavesEveryTargetAsItWas) {
  const fs::path folder = OutputFolder("failed");
  const std::string png = (folder / "out.png").string();
  const std::string obj = (folder / "out.obj").string();
  const std::string csv = (folder / "out.csv").string();
  struct Case {
    std::vector<std::string> args;
    std::string failing;
  };
  // Each output is larger than the limit; in the second, only the model is.
  const Case cases[] = {
      {{"render", "--size", "64x64", "--png-level", "0", "--tess", "2", "-o", png}, png},
      {{"render", "--size", "8x8", "--tess", "16", "-o", png, "--obj", obj}, obj},
      {{"sky", "--size", "64x64", "--png-level", "0", "-o", png}, png},
      {{"joint", "--steps", "200", "--csv", csv}, csv},
  };
  for (const bool ignored : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.args[0] + " " + c.failing + (ignored ? ", SIGXFSZ ignored" : ""));
      for (const std::string& file : {png, obj, csv}) WriteFile(file, kUsersFile);
      std::vector<std::string> all = {NORVHOST_PATH};
      all.insert(all.end(), c.args.begin(), c.args.end());
      const ToolRun run = RunProgram(
          all, {.serverPath = {}, .fileSizeLimit = 4096, .ignoreFileSizeSignal = ignored});
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.err,
                "norvhost: cannot write " + c.failing + ": " + std::strerror(EFBIG) + "\n");
      for (const std::string& file : {png, obj, csv}) EXPECT_TRUE(ReadFile(file) == kUsersFile);
      EXPECT_EQ(Names(folder), (std::vector<std::string>{"out.csv", "out.obj", "out.png"}));
    }
  }
}

// The files a running program has open in `folder`: a temporary file, named or anonymous.
int FilesOpenIn(pid_t pid, const fs::path& folder) {
  int count = 0;
  std::error_code error;
  for (const fs::directory_entry& entry :
       fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const fs::path target = fs::read_symlink(entry.path(), error);
    if (!error && target.string().starts_with(folder.string() + "/")) ++count;
  }
  return count;
}

// A signal that ends the tool while a large picture is drawn (an interruption, a broken pipe, a
// timer, a limit; SIGSEGV and SIGBUS stand for a server crashing inside the render) ends it as the
// signal would, removes the picture and the model it was writing, and leaves the user's files as
// they were. The temporary files have no name while they are written.
TEST(OutputFiles, InterruptedRenderLeavesEveryTargetAsItWas) {
  for (const int number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM,
                           SIGXCPU, SIGVTALRM, SIGPROF, SIGSEGV, SIGBUS, SIGABRT}) {
    SCOPED_TRACE(strsignal(number));
    const fs::path folder = OutputFolder("interrupted");
    const std::string png = (folder / "out.png").string();
    const std::string obj = (folder / "out.obj").string();
    WriteFile(png, kUsersFile);
    WriteFile(obj, kUsersFile);
    const pid_t pid = StartProgram({NORVHOST_PATH, "render", "--size", "4096x4096", "--tess", "64",
                                    "--threads", "1", "--png-level", "9", "-o", png, "--obj", obj});
    // Both temporary files are open once the render has claimed its outputs, before any of the
    // work, which takes seconds at this size.
    bool claimed = false;
    for (int wait = 0; wait < 60000 && !claimed; ++wait) {
      claimed = FilesOpenIn(pid, folder) == 2;
      if (!claimed) usleep(1000);
    }
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"out.obj", "out.png"}));
    kill(pid, number);
    const ToolRun run = FinishProgram(pid);
    ASSERT_TRUE(claimed);
    // Under the sanitizers their own handler ends the process on a fault, with exit code 1.
    const bool fault = number == SIGSEGV || number == SIGBUS || number == SIGABRT;
    if (!kSanitized || !fault) {
      EXPECT_EQ(run.exitCode, 128 + number) << run.err;
    }
    EXPECT_EQ(run.out, "");
    ExpectUsersPictureAndModelKept(folder);
  }
}

// A server that crashes inside render (a stand-in for skyfill, at CreateInstance) ends the tool
// with its signal, and leaves the user's files as they were and no temporary file.
TEST(OutputFiles, ServerCrashInsideRenderLeavesEveryTargetAsItWas) {
  const fs::path folder = OutputFolder("crash");
  const std::string png = (folder / "out.png").string();
  const std::string obj = (folder / "out.obj").string();
  WriteFile(png, kUsersFile);
  WriteFile(obj, kUsersFile);
  const ToolRun run = RunTool(
      {"render", "--size", "8x8", "--skyfill", Hostile("crash_slot"), "-o", png, "--obj", obj});
  // Under the sanitizers their own handler reports the fault and ends the tool with exit code 1.
  EXPECT_EQ(run.exitCode, kSanitized ? 1 : 128 + SIGSEGV) << run.err;
  EXPECT_EQ(run.out, "");
  ExpectUsersPictureAndModelKept(folder);
}

// -o and --obj naming one file, by any spelling or link, is a usage error before any work:
// nothing is created and nothing changed.
TEST(OutputFiles, OutputAndObjNamingOneFileIsAUsageError) {
  const fs::path folder = OutputFolder("same");
  const fs::path existing = folder / "same.png";
  const fs::path fresh = folder / "fresh.png";
  WriteFile(existing, kUsersFile);
  fs::create_hard_link(existing, folder / "hard.png");
  fs::create_symlink(existing, folder / "symbolic.png");
  const std::vector<std::string> before = Names(folder);
  const std::pair<fs::path, fs::path> cases[] = {
      {existing, existing},
      {existing, folder / "." / "same.png"},
      {existing, folder / "hard.png"},
      {existing, folder / "symbolic.png"},
      {fresh, fs::relative(fresh)},
  };
  for (const auto& [output, obj] : cases) {
    SCOPED_TRACE(obj.string());
    const ToolRun run = RunTool({"render", "--kettle", "/nonexistent/kettle.so", "-o",
                                 output.string(), "--obj", obj.string()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err,
              "norvhost: --obj: '" + obj.string() + "' is the file -o writes (see --help)\n");
    EXPECT_EQ(Names(folder), before);
    EXPECT_TRUE(ReadFile(existing) == kUsersFile);
  }
}

// A character device or a pipe is written in place and stays what it was; a pipe that no process
// reads is refused at once rather than waited on.
TEST(OutputFiles, DevicesAndPipesAreWrittenInPlace) {
  const ToolRun null = RunTool({"sky", "--size", "8x8", "-o", "/dev/null"});
  EXPECT_EQ(null.exitCode, 0) << null.err;
  EXPECT_EQ(null.out, "wrote /dev/null (8x8)\n");
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  const fs::path folder = OutputFolder("pipes");
  const std::string pipe = (folder / "pipe").string();
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const ToolRun unread = RunTool({"sky", "--size", "8x8", "-o", pipe});
  EXPECT_EQ(unread.exitCode, 1);
  EXPECT_EQ(unread.err, "norvhost: cannot write " + pipe + ": no process reads from the pipe\n");

  // A small picture fits in the pipe's buffer: the tool need not wait for the reader.
  const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const ToolRun read = RunTool({"sky", "--size", "8x8", "-o", pipe});
  EXPECT_EQ(read.exitCode, 0) << read.err;
  char bytes[8] = {};
  EXPECT_EQ(::read(reader, bytes, sizeof bytes), 8);
  close(reader);
  EXPECT_EQ(std::string(bytes, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_EQ(Names(folder), std::vector<std::string>{"pipe"});
}

// A finished output replaces the target's content and keeps its permission bits (and, for root,
// its owner and group), also through a symbolic link, which stays a link; a new output gets the
// mode any new file gets, also under the longest name a file may have, where the temporary file's
// own name must be shorter.
TEST(OutputFiles, ReplacedFileKeepsItsPermissions) {
  const fs::path folder = OutputFolder("replaced");
  const fs::path existing = folder / "existing.csv";
  const fs::path link = folder / "link.csv";
  const fs::path fresh = folder / "fresh.csv";
  const std::string longest = std::string(251, 'n') + ".csv";
  WriteFile(existing, kUsersFile);
  fs::permissions(existing, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(existing, link);
  const mode_t mask = umask(0);
  umask(mask);
  for (const fs::path& target : {existing, link, fresh, folder / longest}) {
    SCOPED_TRACE(target.string());
    const ToolRun run = RunTool({"joint", "--steps", "1", "--csv", target.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(ReadFile(target).starts_with("value,value_raw,m00,")) << ReadFile(target);
  }
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(static_cast<unsigned>(fs::status(existing).permissions()), 0600u);
  EXPECT_EQ(static_cast<unsigned>(fs::status(fresh).permissions()), 0666u & ~mask);
  EXPECT_EQ(Names(folder),
            (std::vector<std::string>{"existing.csv", "fresh.csv", "link.csv", longest}));

  // Root replacing another user's file gives the new file that user and group.
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  const fs::path owned = folder / "owned.csv";
  WriteFile(owned, kUsersFile);
  ASSERT_EQ(chown(owned.c_str(), 4321, 4322), 0);
  ASSERT_EQ(chmod(owned.c_str(), 0640), 0);
  ASSERT_EQ(RunTool({"joint", "--steps", "1", "--csv", owned.string()}).exitCode, 0);
  struct stat status {};
  ASSERT_EQ(stat(owned.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 4321u);
  EXPECT_EQ(status.st_gid, 4322u);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_TRUE(ReadFile(owned).starts_with("value,value_raw,m00,"));
}

// Standard output named as `-` or by one of its paths is written through the descriptor the shell
// opened: a log opened with >> is appended to, a pipe is read from, and neither is replaced. What
// the command would print there goes to standard error instead.
TEST(OutputFiles, StandardOutputIsWrittenInPlace) {
  const fs::path folder = OutputFolder("standard_output");
  const fs::path reference = folder / "reference.csv";
  ASSERT_EQ(RunTool({"joint", "--steps", "2", "--csv", reference.string()}).exitCode, 0);
  const std::string csv = ReadFile(reference);
  const fs::path log = folder / "log";
  const fs::path piped = folder / "piped";
  for (const std::string name : {"-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    SCOPED_TRACE(name);
    WriteFile(log, "earlier lines\n");
    const ToolRun appended =
        RunShell("{ echo HEADER; NORVHOST joint --steps 2 --csv " + name + "; } >> " + Quoted(log));
    EXPECT_EQ(appended.exitCode, 0) << appended.err;
    EXPECT_EQ(ReadFile(log), "earlier lines\nHEADER\n" + csv);
    EXPECT_TRUE(appended.err.starts_with("axis z, pitch")) << appended.err;
    const ToolRun pipe =
        RunShell("NORVHOST joint --steps 2 --csv " + name + " | cat > " + Quoted(piped));
    EXPECT_EQ(pipe.exitCode, 0) << pipe.err;
    EXPECT_EQ(ReadFile(piped), csv);
  }
  const ToolRun picture = RunShell("NORVHOST sky --size 8x8 -o - | cat > " + Quoted(piped));
  EXPECT_EQ(picture.err, "wrote - (8x8)\n");
  EXPECT_TRUE(ReadFile(piped).starts_with("\x89PNG\r\n\x1a\n"));

  // With standard output closed there is nothing to write to, and nothing is put in its place.
  const ToolRun closed = RunShell("NORVHOST joint --steps 2 --csv /dev/stdout >&-");
  EXPECT_EQ(closed.exitCode, 1);
  EXPECT_EQ(closed.err,
            "norvhost: cannot write /dev/stdout: " + std::string(std::strerror(EBADF)) + "\n");
  EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"log", "piped", "reference.csv"}));
}

// A symbolic link to a file not yet there is written through: the file is created where the link
// points, and the link stays a link. A link into a missing folder, or a loop of links, is refused.
TEST(OutputFiles, DanglingLinksAreWrittenThrough) {
  const fs::path folder = OutputFolder("dangling");
  fs::create_directories(folder / "elsewhere");
  fs::create_symlink("elsewhere/new.csv", folder / "relative.csv");
  fs::create_symlink(folder / "elsewhere" / "chained.csv", folder / "chain.csv");
  fs::create_symlink(folder / "chain.csv", folder / "twice.csv");
  for (const char* link : {"relative.csv", "twice.csv"}) {
    SCOPED_TRACE(link);
    const ToolRun run = RunTool({"joint", "--steps", "1", "--csv", (folder / link).string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink(folder / link));
    EXPECT_TRUE(ReadFile(folder / link).starts_with("value,value_raw,m00,"));
  }
  EXPECT_EQ(Names(folder / "elsewhere"), (std::vector<std::string>{"chained.csv", "new.csv"}));

  fs::create_symlink("missing/x.csv", folder / "nowhere.csv");
  fs::create_symlink("loop-b.csv", folder / "loop-a.csv");
  fs::create_symlink("loop-a.csv", folder / "loop-b.csv");
  const std::vector<std::string> before = Names(folder);
  for (const auto& [link, error] : {std::pair{"nowhere.csv", ENOENT}, {"loop-a.csv", ELOOP}}) {
    const std::string path = (folder / link).string();
    const ToolRun run = RunTool({"joint", "--steps", "1", "--csv", path});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "norvhost: cannot write " + path + ": " + std::strerror(error) + "\n");
  }
  EXPECT_EQ(Names(folder), before);
}

// Two outputs that are one stream or one file, or an output that is a library the command loads
// (given, or found beside the tool), are a usage error before any work: nothing is written and no
// library changed.
TEST(OutputFiles, OutputsStayApartFromEachOtherAndFromTheLibraries) {
  const fs::path folder = OutputFolder("apart");
  const std::string fifo = (folder / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::map<std::string, std::string> libraries;
  for (const char* name : {"skyfill", "hinge", "kettle"}) {
    const fs::path copy = folder / (std::string(name) + ".so");
    fs::copy_file(norv::build::ServerPath(name), copy);
    libraries[name] = copy.string();
  }
  const std::string& kettle = libraries["kettle"];
  const std::string link = (folder / "link.so").string();
  fs::create_symlink(kettle, link);
  const std::string besideTool = (fs::path(NORVHOST_PATH).parent_path() / "kettle.so").string();
  const std::string besideToolBytes = ReadFile(besideTool);
  const std::vector<std::string> before = Names(folder);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"render", "-o", fifo, "--obj", fifo}, "--obj: '" + fifo + "' is the file -o writes"},
      {{"render", "-o", "-", "--obj", "/dev/stdout"}, "--obj: '/dev/stdout' is the file -o writes"},
      {{"render", "--kettle", kettle, "-o", link},
       "-o: '" + link + "' is the library --kettle loads"},
      {{"render", "--kettle", kettle, "--obj", kettle},
       "--obj: '" + kettle + "' is the library --kettle loads"},
      {{"render", "-o", besideTool}, "-o: '" + besideTool + "' is the library --kettle loads"},
      {{"sky", "--skyfill", libraries["skyfill"], "-o", libraries["skyfill"]},
       "-o: '" + libraries["skyfill"] + "' is the library --skyfill loads"},
      {{"joint", "--hinge", libraries["hinge"], "--csv", libraries["hinge"]},
       "--csv: '" + libraries["hinge"] + "' is the library --hinge loads"},
      {{"check", "--junit", link, libraries["skyfill"], kettle},
       "--junit: '" + link + "' is a library to check"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "norvhost: " + c.err + " (see --help)\n");
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(Names(folder), before);
  for (const auto& [name, path] : libraries) {
    EXPECT_TRUE(ReadFile(path) == ReadFile(norv::build::ServerPath(name))) << name;
  }
  EXPECT_TRUE(ReadFile(besideTool) == besideToolBytes);
}

// A pipe closed by its reader (`| head -1`) ends the tool with SIGPIPE, and the CSV file it was
// writing is gone: not even a temporary file is left.
TEST(OutputFiles, BrokenPipeLeavesNoTemporaryFile) {
  const fs::path folder = OutputFolder("broken_pipe");
  const fs::path status = Scratch() / "broken_pipe_status";
  const ToolRun run = RunShell("{ NORVHOST joint --steps 100000 --csv " + Quoted(folder / "t.csv") +
                               "; echo $? > " + Quoted(status) + "; } | head -1");
  EXPECT_EQ(run.out, "axis z, pitch    1.000000 (0x00010000)\n");
  EXPECT_EQ(ReadFile(status), std::to_string(128 + SIGPIPE) + "\n");
  EXPECT_EQ(Names(folder), std::vector<std::string>{});
}

// The JUnit file is claimed before the first library runs: one that cannot be written is a usage
// error, with no library checked. One that fails only at the end (here past a file-size limit) is
// reported and left as it was, and the exit code stays the libraries': 3 after a crash, else 1.
TEST(OutputFiles, JunitFileIsClaimedFirstAndNeverHidesACrash) {
  const fs::path folder = OutputFolder("junit");
  const std::string missing = (folder / "missing" / "x.xml").string();
  const ToolRun early = RunTool({"check", "--junit", missing, Hostile("prints")});
  EXPECT_EQ(early.exitCode, 2);
  EXPECT_EQ(early.out, "");
  EXPECT_EQ(early.err, "norvhost: cannot write " + missing + ": " + std::strerror(ENOENT) + "\n");

  const std::string xml = (folder / "results.xml").string();
  const std::string skyfill = norv::build::ServerPath("skyfill");
  const std::pair<std::vector<std::string>, int> cases[] = {{{skyfill, Hostile("crash_slot")}, 3},
                                                            {{skyfill}, 1}};
  for (const auto& [libraries, exitCode] : cases) {
    SCOPED_TRACE(exitCode);
    WriteFile(xml, kUsersFile);
    std::vector<std::string> all = {NORVHOST_PATH, "check", "--stress", "0", "--junit", xml};
    all.insert(all.end(), libraries.begin(), libraries.end());
    const ToolRun late = RunProgram(all, {.serverPath = {}, .fileSizeLimit = 4096});
    EXPECT_EQ(late.exitCode, exitCode) << late.err;
    EXPECT_TRUE(
        late.err.ends_with("norvhost: cannot write " + xml + ": " + std::strerror(EFBIG) + "\n"))
        << late.err;
    EXPECT_TRUE(ReadFile(xml) == kUsersFile);
    EXPECT_EQ(Names(folder), std::vector<std::string>{"results.xml"});
  }
}

}  // namespace
}  // namespace norv::test
