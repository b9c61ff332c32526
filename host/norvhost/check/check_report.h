// The outcome of `norvhost check` on one server library: an ordered list of named checks, each
// passed or failed with what was expected and what was seen, printed as text, JSON or JUnit XML.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <norv/abi.h>

namespace norv::tool {

struct CheckResult {
  std::string name;
  bool passed;
  std::string expected;  // empty when passed
  std::string got;       // for a skipped check: why it was not played
  bool skipped = false;  // not played (then not passed either)
};

// Told of each stage and result the moment it begins or is recorded: how a child process running
// the checks passes them on before anything else can go wrong.
class ReportListener {
 public:
  virtual void StageBegins(const std::string& stage) = 0;
  virtual void ClassNamed(const std::string& name) = 0;
  virtual void Recorded(const CheckResult& result) = 0;

 protected:
  ~ReportListener() = default;
};

class CheckReport {
 public:
  explicit CheckReport(std::string library, ReportListener* listener = nullptr)
      : library_(std::move(library)), listener_(listener) {}

  // Records one check: passed when `got` equals `expected` as text.
  bool Expect(const std::string& name, const std::string& expected, const std::string& got);
  bool Pass(const std::string& name);
  bool Fail(const std::string& name, const std::string& expected, const std::string& got);
  // A check that holds or fails on a condition, with its own wording for the failure.
  bool Require(const std::string& name, bool condition, const std::string& expected,
               const std::string& got);
  // A check that was not played, and why: neither passed nor failed.
  void Skip(const std::string& name, const std::string& why);

  // Adds a result as it was recorded elsewhere (in a child process).
  void Add(CheckResult result);
  // While muted, results are dropped: checks played for the objects they make, not reported.
  void SetMuted(bool muted) { muted_ = muted; }

  void SetClassName(std::string name);
  // The library could not be loaded as a server: one failed check, "load the library", and the
  // reason, which the JSON form also gives as the library's "error".
  void FailToLoad(const std::string& error);
  const std::string& error() const { return error_; }
  // The library's run ended before its checks did (`how`: "crashed: SIGSEGV during STAGE", "timed
  // out after 30 s during STAGE", ...): one failed check, "complete run".
  void EndEarly(const std::string& how);
  const std::string& endedEarly() const { return endedEarly_; }
  // What the library wrote to its standard output and standard error.
  void SetOutput(std::string output) { output_ = std::move(output); }
  // The peak memory of the process that ran the checks, in bytes (0: not known).
  void SetPeakMemory(std::uint64_t bytes) { peakMemory_ = bytes; }
  std::uint64_t peakMemory() const { return peakMemory_; }
  const std::string& output() const { return output_; }
  const std::string& library() const { return library_; }
  const std::string& className() const { return className_; }
  const std::vector<CheckResult>& results() const { return results_; }
  ReportListener* listener() const { return listener_; }
  int passed() const;
  int failed() const;
  int skipped() const;

  // `== LIBRARY (CLASS)`, then each line of the library's output indented as `  | line`, then
  // `FAIL name: expected X, got Y` for each failed check and `SKIP name: why` for each skipped one
  // (and `PASS name` for each passed one when `verbose`), in order, then `N passed, M failed`, with
  // `, K skipped` when checks were skipped. Everything that came from the library is printed
  // through Visible, so that it cannot move a terminal's cursor or erase lines. The heading's
  // `== LIBRARY` part can be printed on its own (flushed) before the checks run, so that a run
  // that never ends still names it.
  static void PrintHeading(std::ostream& out, const std::string& library);
  void PrintRest(std::ostream& out, bool verbose) const;

 private:
  std::string library_;
  std::string className_;
  std::string error_;
  std::string endedEarly_;
  std::string output_;
  std::uint64_t peakMemory_ = 0;
  std::vector<CheckResult> results_;
  ReportListener* listener_ = nullptr;
  bool muted_ = false;
};

// `text` with its control characters made visible: each byte below 0x20 but the tab, DEL, each
// C1 control (U+0080 to U+009F) and each byte that is not UTF-8 becomes `\xHH`.
std::string Visible(const std::string& text);

// All reports as one JSON document: {"version": "X.Y.Z", ["seed": S,] "libraries": [...],
// "passed": N, "failed": M[, "skipped": K]}, each library as {"library", "class", ["error",]
// ["interrupted",] "output", ["peakMemory",] "passed", "failed", ["skipped",] "checks",
// ["lossy"]}, peakMemory in bytes where known; "seed" is that of the random conversations, when
// there were any; "skipped" is there when checks were skipped, each of them {"name", "passed":
// false, "skipped": true, "why"}. Bytes that are not UTF-8 become U+FFFD, so the document stays
// valid; a library's "lossy" then names its fields that held such bytes ("library", "class",
// "error", "interrupted", "output", "checks").
std::string ReportsToJson(const std::vector<CheckReport>& reports,
                          std::optional<std::uint64_t> seed = std::nullopt);

// All reports as a JUnit XML document: <testsuites> holding a <testsuite> per library and a
// <testcase> per check, a failed one with a <failure message="expected X, got Y">, a skipped one
// with a <skipped message="why"/>; the library's
// output is the suite's <system-out>. Characters XML cannot hold become '?'.
std::string ReportsToJunit(const std::vector<CheckReport>& reports);

// Formatting of the values checks compare.
std::string Hex(std::uint32_t value);    // 0x0000ABCD
std::string StatusName(Status status);   // "S_OK", "E_NOINTERFACE", ... or the hex value
std::string GuidText(const Guid& guid);  // {ACD41BE0-8243-101C-8BFC-F629D50D262B}
// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional); nullopt when malformed.
std::optional<Guid> ParseGuid(const std::string& text);

}  // namespace norv::tool
