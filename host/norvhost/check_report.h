// The outcome of `norvhost check` on one server library: an ordered list of named checks, each
// passed or failed with what was expected and what was seen, printed as text or as JSON.
#pragma once

#include <cstdint>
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
  const std::string& library() const { return library_; }
  const std::string& className() const { return className_; }
  const std::vector<CheckResult>& results() const { return results_; }
  int passed() const;
  int failed() const;

  // `PASS name` or `FAIL name: expected X, got Y`, one line each, then `N passed, M failed`.
  void PrintText(std::ostream& out) const;

 private:
  std::string library_;
  std::string className_;
  std::vector<CheckResult> results_;
};

// All reports as one JSON document: {"libraries": [...], "passed": N, "failed": M}.
std::string ReportsToJson(const std::vector<CheckReport>& reports);

// Formatting of the values checks compare.
std::string Hex(std::uint32_t value);          // 0x0000ABCD
std::string StatusName(Status status);         // NORV_S_OK, NORV_E_NOINTERFACE, ... or the hex value
std::string GuidText(const Guid& guid);        // {ACD41BE0-8243-101C-8BFC-F629D50D262B}
std::string PointerText(const void* pointer);  // null or an address

}  // namespace norv::tool
