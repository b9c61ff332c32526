// `norvhost joint`: hinge's joint transform and its derivative over a range of joint values,
// printed as a table (each value as a decimal and its raw 16.16 word) and, on request, written as a
// CSV file. It loads the joint as the render does (server_set.h, JointAt) and shows in numbers what
// the render shows in a picture: the placement of the teapot.
#pragma once

#include <ostream>
#include <string>

#include "host/norvhost/draw/server_set.h"

namespace CLI {
class App;
}

namespace norv::tool {

struct JointOptions {
  double from = 0.0, to = 1.0;  // joint values, turns
  int steps = 8;                // intervals between them
  std::string axis = "z";
  double pitch = 1.0;
  std::string csv;  // a CSV file to write as well; empty: none
  ServerSet::Paths paths;
};

// Adds the `joint` subcommand, filling `joint`. Its validators refuse, before any work, every
// malformed value and a CSV file that is the library it loads.
CLI::App* AddJointCommand(CLI::App& app, JointOptions& joint);

// Prints the table on `out` (on `err` when the CSV file is standard output). Answers kExitSuccess;
// throws ToolError for a joint that cannot be loaded or answers a failure, or a file that cannot be
// written, which is then as it was.
int RunJoint(const JointOptions& options, std::ostream& out, std::ostream& err);

}  // namespace norv::tool
