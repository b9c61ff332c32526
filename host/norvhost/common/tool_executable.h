// Where this tool's own executable is: the child processes that check a library run it again, and
// the servers are looked for beside it.
#pragma once

#include <string>

namespace norv::tool {

// The path of the running executable as the system names it (on Windows in the narrow encoding the
// system's "A" functions take); empty when the system cannot tell. Under a user-mode emulator
// (qemu) it is the program the emulator runs, not the emulator.
std::string ToolExecutable();

}  // namespace norv::tool
