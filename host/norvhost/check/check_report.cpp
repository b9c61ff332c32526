/*
 * Collects the results of the checks on one library and renders a set of such reports as text,
 * JSON or JUnit XML. Each outcome, whether from Expect, Require, Skip, FailToLoad or EndEarly,
 * goes through Add, which stores it and hands it to the listener. The counts are worked out afresh
 * from the stored results, so the three outputs agree on them. Utf8Sequence decides which JSON
 * fields are lossy and, through XmlCharacter, what Xml replaces and Visible escapes. The
 * formatters at the end give statuses and identifiers a text form that can be compared.
 */
#include "host/norvhost/check/check_report.h"

#include <cctype>
#include <cstdio>

#include <norv/helpers.h>
#include <nlohmann/json.hpp>

#include "host/norvhost/build_info.h"

namespace norv::tool {

// The return value tells the caller how the check went even while the report is muted and nothing
// is recorded.
bool CheckReport::Expect(const std::string& name, const std::string& expected,
                         const std::string& got) {
  return expected == got ? Pass(name) : Fail(name, expected, got);
}

bool CheckReport::Pass(const std::string& name) {
  Add({name, true, {}, {}});
  return true;
}

bool CheckReport::Fail(const std::string& name, const std::string& expected,
                       const std::string& got) {
  Add({name, false, expected, got});
  return false;
}

void CheckReport::Skip(const std::string& name, const std::string& why) {
  // The reason travels in `got` and `passed` stays false, so code reading a result has to test
  // `skipped` before it treats a result that did not pass as a failure.
  Add({name, false, {}, why, true});
}

void CheckReport::Add(CheckResult result) {
  if (muted_) return;
  results_.push_back(std::move(result));
  // The listener gets a reference to the stored element, which a later Add may move when the
  // vector grows, so it holds good only during the call.
  if (listener_ != nullptr) listener_->Recorded(results_.back());
}

void CheckReport::SetClassName(std::string name) {
  className_ = std::move(name);
  if (listener_ != nullptr) listener_->ClassNamed(className_);
}

void CheckReport::EndEarly(const std::string& how) {
  endedEarly_ = how;
  Fail("complete run", "every check played to the end", how);
}

bool CheckReport::Require(const std::string& name, bool condition, const std::string& expected,
                          const std::string& got) {
  return condition ? Pass(name) : Fail(name, expected, got);
}

void CheckReport::FailToLoad(const std::string& error) {
  error_ = error;
  Fail("load the library", "a norv server library", error);
}

int CheckReport::passed() const {
  int n = 0;
  for (const CheckResult& r : results_) n += r.passed ? 1 : 0;
  return n;
}

int CheckReport::skipped() const {
  int n = 0;
  for (const CheckResult& r : results_) n += r.skipped ? 1 : 0;
  return n;
}

// What is neither passed nor skipped has failed: 10 results with 7 passed and 1 skipped give 2.
// This needs `passed` and `skipped` never both set, or that result would be subtracted twice.
int CheckReport::failed() const { return static_cast<int>(results_.size()) - passed() - skipped(); }

void CheckReport::PrintHeading(std::ostream& out, const std::string& library) {
  out << "== " << library << std::flush;
}

void CheckReport::PrintRest(std::ostream& out, bool verbose) const {
  if (!className_.empty()) out << " (" << Visible(className_) << ")";
  out << "\n";
  std::size_t from = 0;
  // Splits the output at newlines. A final newline adds no empty line: for "a\n" the second round
  // would start at 2, the size, so the loop ends. Text without a final newline is still printed,
  // as `end` falls back to the size.
  while (from < output_.size()) {
    std::size_t end = output_.find('\n', from);
    if (end == std::string::npos) end = output_.size();
    // A line ended the Windows way keeps its carriage return out of sight.
    const std::size_t length = end > from && output_[end - 1] == '\r' ? end - 1 - from : end - from;
    out << "  | " << Visible(output_.substr(from, length)) << "\n";
    from = end + 1;
  }
  for (const CheckResult& r : results_) {
    if (r.passed) {
      if (verbose) out << "PASS " << Visible(r.name) << "\n";
    } else if (r.skipped) {
      out << "SKIP " << Visible(r.name) << ": " << Visible(r.got) << "\n";
    } else {
      out << "FAIL " << Visible(r.name) << ": expected " << Visible(r.expected) << ", got "
          << Visible(r.got) << "\n";
    }
  }
  out << passed() << " passed, " << failed() << " failed";
  if (skipped() > 0) out << ", " << skipped() << " skipped";
  out << "\n";
}

namespace {

// The length of the well-formed UTF-8 sequence at `at` and its code point, or 0.
std::size_t Utf8Sequence(const std::string& text, std::size_t at, std::uint32_t* code) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  *code = lead;
  if (lead < 0x80) return 1;
  // Leads from 0x80 to 0xC1 get length 0: they are either continuation bytes or could only begin
  // an overlong form. The mask applied below then keeps the payload bits of the lead, 5, 4 or 3 of
  // them for lengths 2, 3 and 4. For C3 A9 the lead leaves 3, and (3 << 6) | 0x29 gives 0xE9.
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  // The size test has to come before the loop, which reads up to `length` bytes from `at`.
  if (length == 0 || lead > 0xF4 || at + length > text.size()) return 0;
  *code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    *code = (*code << 6) | (byte(at + i) & 0x3F);
  }
  // Indexed by length: the lowest code point that needs that many bytes. E0 80 80 decodes to 0,
  // below 0x800, and is refused as overlong.
  const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (*code < smallest[length] || *code > 0x10FFFF) return 0;
  // Surrogates are not characters of their own in UTF-8, so ED A0 80, which decodes to 0xD800, is
  // refused.
  return *code >= 0xD800 && *code <= 0xDFFF ? 0 : length;
}

bool IsUtf8(const std::string& text) {
  std::uint32_t code = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8Sequence(text, at, &code);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// The fields of a library's report that are not UTF-8, whose JSON form is therefore lossy.
nlohmann::ordered_json LossyFields(const CheckReport& report) {
  nlohmann::ordered_json lossy = nlohmann::ordered_json::array();
  const std::pair<const char*, const std::string*> fields[] = {
      {"library", &report.library()},
      {"class", &report.className()},
      {"error", &report.error()},
      {"interrupted", &report.endedEarly()},
      {"output", &report.output()}};
  for (const auto& [name, text] : fields) {
    if (!IsUtf8(*text)) lossy.push_back(name);
  }
  for (const CheckResult& r : report.results()) {
    // One bad text is enough to name "checks", which therefore appears at most once however many
    // results are affected.
    if (!IsUtf8(r.name) || !IsUtf8(r.expected) || !IsUtf8(r.got)) {
      lossy.push_back("checks");
      break;
    }
  }
  return lossy;
}

}  // namespace

std::string ReportsToJson(const std::vector<CheckReport>& reports,
                          std::optional<std::uint64_t> seed) {
  // The ordered form keeps keys in the order of insertion, so the order of the assignments below
  // is the order in the document.
  nlohmann::ordered_json libraries = nlohmann::ordered_json::array();
  int passed = 0;
  int failed = 0;
  int skipped = 0;
  for (const CheckReport& report : reports) {
    nlohmann::ordered_json checks = nlohmann::ordered_json::array();
    for (const CheckResult& r : report.results()) {
      nlohmann::ordered_json check = {{"name", r.name}, {"passed", r.passed}};
      if (r.skipped) {
        check["skipped"] = true;
        check["why"] = r.got;
      } else if (!r.passed) {
        check["expected"] = r.expected;
        check["got"] = r.got;
      }
      checks.push_back(std::move(check));
    }
    nlohmann::ordered_json library = {{"library", report.library()}, {"class", report.className()}};
    if (!report.error().empty()) library["error"] = report.error();
    if (!report.endedEarly().empty()) library["interrupted"] = report.endedEarly();
    library["output"] = report.output();
    // 0 stands for a peak that is not known, so the key is left out rather than written as a
    // measurement.
    if (report.peakMemory() > 0) library["peakMemory"] = report.peakMemory();
    library["passed"] = report.passed();
    library["failed"] = report.failed();
    if (report.skipped() > 0) library["skipped"] = report.skipped();
    library["checks"] = std::move(checks);
    // This has to look at the report's own strings: the bad bytes are replaced only by the final
    // dump, which leaves no trace of which field held them.
    if (nlohmann::ordered_json lossy = LossyFields(report); !lossy.empty()) {
      library["lossy"] = std::move(lossy);
    }
    libraries.push_back(std::move(library));
    passed += report.passed();
    failed += report.failed();
    skipped += report.skipped();
  }
  nlohmann::ordered_json document = {{"version", kVersion}};
  // Tests whether a seed was given, not its value, so a seed of 0 is still written.
  if (seed) document["seed"] = *seed;
  document["libraries"] = std::move(libraries);
  document["passed"] = passed;
  document["failed"] = failed;
  if (skipped > 0) document["skipped"] = skipped;
  // With the default handler dump throws on a string that is not UTF-8, and one library's stray
  // output byte would cost the whole document.
  return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

namespace {

// The length of the UTF-8 sequence at `at` that XML 1.0 may hold, or 0.
std::size_t XmlCharacter(const std::string& text, std::size_t at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r' ? 1 : 0;
  std::uint32_t code = 0;
  const std::size_t length = Utf8Sequence(text, at, &code);
  // U+FFFE and U+FFFF are well-formed UTF-8 but outside the characters XML 1.0 allows. When the
  // sequence is malformed, `length` is already 0, so the value left in `code` does not matter.
  return code == 0xFFFE || code == 0xFFFF ? 0 : length;
}

std::string Xml(const std::string& text) {
  std::string escaped;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = XmlCharacter(text, at);
    if (length == 0) {
      escaped += '?';
      ++at;
      continue;
    }
    switch (text[at]) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      // Line breaks and tabs are written as references because an XML parser turns literal ones in
      // an attribute into spaces, and a literal carriage return in element text into a newline.
      case '\n':
        escaped += "&#10;";
        break;
      case '\r':
        escaped += "&#13;";
        break;
      case '\t':
        escaped += "&#9;";
        break;
      default:
        escaped.append(text, at, length);
    }
    at += length;
  }
  return escaped;
}

}  // namespace

std::string Visible(const std::string& text) {
  std::string shown;
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    const std::size_t length = XmlCharacter(text, at);
    // A lead of C2 followed by 80 to 9F is a C1 control. Reading the next byte is in bounds,
    // because a C2 with a non-zero length has its second byte present. Newlines count as controls
    // too and come out as \x0A, so each shown text stays on one line.
    const bool control = length == 0 || (byte < 0x20 && byte != '\t') || byte == 0x7F ||
                         (byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0);
    if (control) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
      // Only one byte is consumed even for a longer sequence. The continuation bytes left over are
      // malformed on their own and are escaped in the next rounds, so C2 85 becomes \xC2\x85.
      ++at;
    } else {
      shown.append(text, at, length);
      at += length;
    }
  }
  return shown;
}

std::string ReportsToJunit(const std::vector<CheckReport>& reports) {
  std::size_t tests = 0;
  int failed = 0;
  // The suites are gathered first because the root element, which precedes them, carries totals
  // known only after the loop.
  std::string suites;
  for (const CheckReport& report : reports) {
    tests += report.results().size();
    failed += report.failed();
    // A report without a class name, such as one whose library did not load, is filed under the
    // library instead.
    const std::string caseClass =
        Xml(report.className().empty() ? report.library() : report.className());
    // `errors` is a constant 0 because a failed load and a run that ended early are recorded as
    // failed checks and so count under `failures`.
    suites += "  <testsuite name=\"" + Xml(report.library()) + "\" tests=\"" +
              std::to_string(report.results().size()) + "\" failures=\"" +
              std::to_string(report.failed()) + "\" errors=\"0\" skipped=\"" +
              std::to_string(report.skipped()) + "\">\n";
    for (const CheckResult& r : report.results()) {
      suites += "    <testcase classname=\"" + caseClass + "\" name=\"" + Xml(r.name) + "\"";
      if (r.passed) {
        suites += "/>\n";
      } else if (r.skipped) {
        suites += ">\n      <skipped message=\"" + Xml(r.got) + "\"/>\n    </testcase>\n";
      } else {
        suites += ">\n      <failure message=\"" +
                  Xml("expected " + r.expected + ", got " + r.got) + "\"/>\n    </testcase>\n";
      }
    }
    if (!report.output().empty()) {
      suites += "    <system-out>" + Xml(report.output()) + "</system-out>\n";
    }
    suites += "  </testsuite>\n";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"norvhost check\" "
         "tests=\"" +
         std::to_string(tests) + "\" failures=\"" + std::to_string(failed) + "\">\n" + suites +
         "</testsuites>\n";
}

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

std::string StatusName(Status status) {
  const char* const name = norv_StatusNameOr(status, nullptr);
  return name != nullptr ? name : Hex(static_cast<std::uint32_t>(status));
}

std::string GuidText(const Guid& g) {
  // The text takes 38 characters and the terminator one more, so 40 is enough.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.data1,
                g.data2, g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4],
                g.data4[5], g.data4[6], g.data4[7]);
  return text;
}

std::optional<Guid> ParseGuid(const std::string& text) {
  std::string hex;
  std::string s = text;
  // Braces come off only as a pair. With just one of them the text has 37 characters and fails the
  // length test.
  if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
  if (s.size() != 36) return std::nullopt;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // Refuses both a missing dash at one of the four places and a dash anywhere else.
    if (dash != (s[i] == '-')) return std::nullopt;
    if (!dash) {
      if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
      hex += s[i];
    }
  }
  // Offsets count hex digits with the dashes already dropped, 32 in all. Every digit has been
  // checked and at most 8 are read at once, so stoul neither throws nor exceeds 32 bits.
  const auto field = [&](std::size_t at, std::size_t digits) {
    return static_cast<std::uint32_t>(std::stoul(hex.substr(at, digits), nullptr, 16));
  };
  Guid guid{};
  guid.data1 = field(0, 8);
  guid.data2 = static_cast<std::uint16_t>(field(8, 4));
  guid.data3 = static_cast<std::uint16_t>(field(12, 4));
  // The last eight bytes start at digit 16 and take two digits each, the final one at 30.
  for (int i = 0; i < 8; ++i) guid.data4[i] = static_cast<std::uint8_t>(field(16 + 2 * i, 2));
  return guid;
}

}  // namespace norv::tool
