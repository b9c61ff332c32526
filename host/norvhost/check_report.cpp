/*
 * Collects check results in order and renders them as text or JSON. Expect, Require and FailToLoad
 * all end in Pass or Fail, which alone append to the list, and the totals are counted from that
 * list on demand. PrintText writes one report, while ReportsToJson gathers several and adds up
 * their totals. The formatters at the end give values one fixed spelling, which matters because
 * Expect compares text.
 */
#include "host/norvhost/check_report.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "host/norvhost/build_info.h"

namespace norv::tool {

bool CheckReport::Expect(const std::string& name, const std::string& expected,
                         const std::string& got) {
  // The match is exact, so both sides need the same formatting: "0x0000ABCD" and "0xABCD" differ.
  // The verdict is returned so that a caller can stop on a failure.
  return expected == got ? Pass(name) : Fail(name, expected, got);
}

bool CheckReport::Pass(const std::string& name) {
  results_.push_back({name, true, {}, {}});
  return true;
}

bool CheckReport::Fail(const std::string& name, const std::string& expected,
                       const std::string& got) {
  results_.push_back({name, false, expected, got});
  return false;
}

bool CheckReport::Require(const std::string& name, bool condition, const std::string& expected,
                          const std::string& got) {
  return condition ? Pass(name) : Fail(name, expected, got);
}

void CheckReport::FailToLoad(const std::string& error) {
  error_ = error;
  // Recorded as a failed check too, since error_ alone would not change the totals.
  Fail("load the library", "a norv server library", error);
}

int CheckReport::passed() const {
  int n = 0;
  for (const CheckResult& r : results_) n += r.passed ? 1 : 0;
  return n;
}

// Whatever did not pass failed: 5 results with 3 passed give 2.
int CheckReport::failed() const { return static_cast<int>(results_.size()) - passed(); }

void CheckReport::PrintText(std::ostream& out, bool verbose) const {
  out << "== " << library_;
  if (!className_.empty()) out << " (" << className_ << ")";
  out << "\n";
  for (const CheckResult& r : results_) {
    if (r.passed) {
      if (verbose) out << "PASS " << r.name << "\n";
    } else {
      out << "FAIL " << r.name << ": expected " << r.expected << ", got " << r.got << "\n";
    }
  }
  out << passed() << " passed, " << failed() << " failed\n";
}

std::string ReportsToJson(const std::vector<CheckReport>& reports,
                          std::optional<std::uint64_t> seed) {
  // ordered_json keeps keys in the order they are inserted, so the order of the statements below
  // is the order in the output.
  nlohmann::ordered_json libraries = nlohmann::ordered_json::array();
  int passed = 0;
  int failed = 0;
  for (const CheckReport& report : reports) {
    nlohmann::ordered_json checks = nlohmann::ordered_json::array();
    for (const CheckResult& r : report.results()) {
      nlohmann::ordered_json check = {{"name", r.name}, {"passed", r.passed}};
      if (!r.passed) {
        check["expected"] = r.expected;
        check["got"] = r.got;
      }
      checks.push_back(std::move(check));
    }
    nlohmann::ordered_json library = {{"library", report.library()},
                                      {"class", report.className()}};
    if (!report.error().empty()) library["error"] = report.error();
    library["passed"] = report.passed();
    library["failed"] = report.failed();
    library["checks"] = std::move(checks);
    libraries.push_back(std::move(library));
    passed += report.passed();
    failed += report.failed();
  }
  nlohmann::ordered_json document = {{"version", kVersion}};
  // Tests whether a seed was given, not its value, so a seed of 0 is still written.
  if (seed) document["seed"] = *seed;
  document["libraries"] = std::move(libraries);
  document["passed"] = passed;
  document["failed"] = failed;
  // Strings must be valid UTF-8, as dump throws on others by default.
  return document.dump(2) + "\n";
}

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

std::string StatusName(Status status) {
  switch (status) {
    case NORV_S_OK:
      return "S_OK";
    case NORV_S_FALSE:
      return "S_FALSE";
    case NORV_E_NOTIMPL:
      return "E_NOTIMPL";
    case NORV_E_NOINTERFACE:
      return "E_NOINTERFACE";
    case NORV_E_POINTER:
      return "E_POINTER";
    case NORV_E_FAIL:
      return "E_FAIL";
    case NORV_E_OUTOFMEMORY:
      return "E_OUTOFMEMORY";
    case NORV_E_INVALIDARG:
      return "E_INVALIDARG";
    default:
      // The cast shows a negative status as its 32-bit pattern: -1 becomes 0xFFFFFFFF.
      return Hex(static_cast<std::uint32_t>(status));
  }
}

std::string GuidText(const Guid& g) {
  // The text takes 38 characters (32 digits, 4 hyphens, 2 braces) and the terminator, 39 of the
  // 40.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.data1,
                g.data2, g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4],
                g.data4[5], g.data4[6], g.data4[7]);
  return text;
}

std::string PointerText(const void* pointer) {
  // Handled apart because what %p prints for a null pointer varies between platforms.
  if (pointer == nullptr) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%p", pointer);
  return text;
}

}  // namespace norv::tool
