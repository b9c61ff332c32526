// The outcome of `norvhost check` on one server library: an ordered list of named checks, each
// passed or failed with what was expected and what was seen, printed as text or as JSON.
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
  std::string got;
};

class CheckReport {
 public:
  explicit CheckReport(std::string library) : library_(std::move(library)) {}

  // Records one check: passed when `got` equals `expected` as text.
  bool Expect(const std::string& name, const std::string& expected, const std::string& got);
  bool Pass(const std::string& name);
  bool Fail(const std::string& name, const std::string& expected, const std::string& got);
  // A check that holds or fails on a condition, with its own wording for the failure.
  bool Require(const std::string& name, bool condition, const std::string& expected,
               const std::string& got);

  void SetClassName(std::string name) { className_ = std::move(name); }
  // The library could not be loaded as a server: one failed check, "load the library", and the
  // reason, which the JSON form also gives as the library's "error".
  void FailToLoad(const std::string& error);
  const std::string& error() const { return error_; }
  const std::string& library() const { return library_; }
  const std::string& className() const { return className_; }
  const std::vector<CheckResult>& results() const { return results_; }
  int passed() const;
  int failed() const;

  // `== LIBRARY (CLASS)`, then `FAIL name: expected X, got Y` for each failed check (and
  // `PASS name` for each passed one when `verbose`), in order, then `N passed, M failed`.
  void PrintText(std::ostream& out, bool verbose) const;

 private:
  std::string library_;
  std::string className_;
  std::string error_;
  std::vector<CheckResult> results_;
};

// All reports as one JSON document: {"version": "X.Y.Z", ["seed": S,] "libraries": [...],
// "passed": N, "failed": M}, each library as {"library", "class", ["error",] "passed", "failed",
// "checks"}; "seed" is that of the random conversations, when there were any.
std::string ReportsToJson(const std::vector<CheckReport>& reports,
                          std::optional<std::uint64_t> seed = std::nullopt);

// Formatting of the values checks compare.
std::string Hex(std::uint32_t value);          // 0x0000ABCD
std::string StatusName(Status status);         // "S_OK", "E_NOINTERFACE", ... or the hex value
std::string GuidText(const Guid& guid);        // {ACD41BE0-8243-101C-8BFC-F629D50D262B}
std::string PointerText(const void* pointer);  // null or an address

}  // namespace norv::tool
