// The checks of `norvhost check` as named units: each unit has a stable name (no identifier, path
// or seed in it) and a line saying what it verifies; `--list` prints them, `--only` and `--skip`
// choose among them by name, and a unit left out is reported as skipped.
#pragma once

#include <string>
#include <vector>

namespace norv::tool {

struct CheckUnit {
  const char* name;
  const char* verifies;
};

// In the order they are played. "conversation" makes the objects the others use: it is always
// played, and its results are reported only when it is chosen.
inline constexpr CheckUnit kCheckUnits[] = {
    {"stack balance",
     "on 32-bit x86: every entry point and slot, each declared own slot too, takes its arguments "
     "off the stack and keeps the callee-saved registers"},
    {"conversation",
     "a whole host conversation by slot number: binding, entry points, two factories, "
     "CreateInstance, the QueryInterface chain, reference counts, GetClassCode, the parameter "
     "block, Clone, Init rebinding, LockServer, DllCanUnloadNow, every block returned"},
    {"class behaviour", "a known class's answers against its documented defaults and references"},
    {"own slots",
     "with a server description: each declared slot is in the table, writes only within its "
     "buffers, and answers a failure and writes nothing for a null in or out"},
    {"refusals",
     "the conversation with each allocation refused in turn: the documented failure, "
     "nothing kept"},
    {"threads",
     "threads sharing one factory and object: every call answered as on one thread, "
     "reading slots give the same bits, counts at rest afterwards"},
    {"random stress",
     "random conversations, own slots and parameter blocks with random values: every answer "
     "documented, every count at rest, memory intact"},
};

// Which units a run plays: those matching any `only` pattern (all when there is none) and no
// `skip` pattern. A pattern is the unit's name, `*` standing for any run of characters.
class CheckSelection {
 public:
  CheckSelection() = default;
  CheckSelection(std::vector<std::string> only, std::vector<std::string> skip)
      : only_(std::move(only)), skip_(std::move(skip)) {}
  bool Selected(const std::string& unit) const;
  // Why `unit` is not played: "left out by --skip PATTERN" or "not chosen by --only".
  std::string WhyNot(const std::string& unit) const;

 private:
  std::vector<std::string> only_, skip_;
};

// Whether `pattern` (with `*` for any run of characters) matches all of `text`.
bool MatchesPattern(const std::string& pattern, const std::string& text);

}  // namespace norv::tool
