// `norvhost check` with each library in a child process of its own: the parent's and the child's
// halves. The child sends each stage as it begins and each result as it is recorded, one JSON
// object a line, on its message channel; a child that ends without its last message ("end") has
// crashed, exited or run out of time, and the parent reports that as one failed check naming the
// last stage begun.
#pragma once

#include <string>
#include <vector>

#include "host/norvhost/check_report.h"
#include "host/norvhost/validator.h"

namespace norv::tool {

// The parent's half: checks `path` in a child given `arguments` (its options, as on the
// command line), killed after `timeoutSeconds`. The report holds the library's output.
CheckReport CheckInChild(const std::string& path, const std::vector<std::string>& arguments,
                         int timeoutSeconds);

// The child's half: checks `path` and sends everything on the channel named `channel`. Answers the
// child's exit code.
int RunCheckChild(const std::string& channel, const std::string& path,
                  const ValidatorOptions& options);

}  // namespace norv::tool
