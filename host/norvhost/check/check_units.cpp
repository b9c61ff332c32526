/*
 * Decides which check units a run plays. WhyNot holds the whole decision, and an empty answer
 * means the unit is played, which is all Selected tests.
 */
#include "host/norvhost/check/check_units.h"

namespace norv::tool {

bool MatchesPattern(const std::string& pattern, const std::string& text) {
  // The usual backtracking match: on a mismatch, the last `*` takes one more character.
  std::size_t p = 0, t = 0, star = std::string::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string::npos) {
      // For "r*s" on "refusals", the first s matches too early, so the star grows until the last
      // one fits.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool CheckSelection::Selected(const std::string& unit) const { return WhyNot(unit).empty(); }

std::string CheckSelection::WhyNot(const std::string& unit) const {
  // Skip patterns are tried first, so they win over a matching `only` pattern.
  for (const std::string& pattern : skip_) {
    if (MatchesPattern(pattern, unit)) return "left out by --skip " + pattern;
  }
  if (only_.empty()) return "";
  for (const std::string& pattern : only_) {
    if (MatchesPattern(pattern, unit)) return "";
  }
  return "not chosen by --only";
}

}  // namespace norv::tool
