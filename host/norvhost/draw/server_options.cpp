/*
 * Ties the command line to the server libraries: one function declares their options, the other
 * turns the parsed values into the files that would be loaded. Both go through Paths::Of, so an
 * option fills the very string that is later passed to LocateServer.
 */
#include "host/norvhost/draw/server_options.h"

#include <CLI/CLI.hpp>

#include "host/norvhost/common/tool_error.h"
#include "host/shipped_classes.h"

namespace norv::tool {

void AddServerPaths(CLI::App& command, ServerSet::Paths& paths,
                    const std::vector<std::string>& which) {
  for (const std::string& name : which) {
    // CLI11 keeps a reference to the bound string, so `paths` has to outlive the parse.
    command.add_option("--" + name, paths.Of(name), "Path of the " + name + " server library");
    if (name != devhost::kGradientBackground.name) continue;
    command.add_option("--skyfill-class", paths.skyfillClass,
                       "Class that library serves, when not GradientBackground: any class whose "
                       "primary interface is IGradientBackground, "
                       "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}");
  }
}

std::vector<NamedPath> ServerLibraries(const ServerSet::Paths& paths,
                                       const std::vector<std::string>& which) {
  std::vector<NamedPath> libraries;
  for (const std::string& name : which) {
    std::string path;
    try {
      path = LocateServer(name, paths.Of(name));
    } catch (const ToolError&) {
      // Found nowhere: the load says so.
    }
    // A library that was not found still gets its entry, with an empty path.
    libraries.push_back({"--" + name, path});
  }
  return libraries;
}

}  // namespace norv::tool
