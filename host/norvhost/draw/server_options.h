// The options that name the server libraries a drawing command loads: the path of each (else it is
// located, server_set.h), and for the sky the class it serves.
#pragma once

#include <string>
#include <vector>

#include "host/norvhost/common/output_file.h"
#include "host/norvhost/draw/server_set.h"

namespace CLI {
class App;
}

namespace norv::tool {

// Declares the option of each server in `which` ("skyfill", "hinge", "kettle", in the order given),
// filling `paths`: --skyfill (and --skyfill-class), --hinge, --kettle.
void AddServerPaths(CLI::App& command, ServerSet::Paths& paths,
                    const std::vector<std::string>& which);

// The library of each server in `which` as the command will load it, named by its option, for
// RequireApart (command_line.h): the path given, else the one it would find, else an empty path
// (found nowhere: the load says so).
std::vector<NamedPath> ServerLibraries(const ServerSet::Paths& paths,
                                       const std::vector<std::string>& which);

}  // namespace norv::tool
