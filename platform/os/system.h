// Small services of the OS layer: waiting, the folder that stands for the Windows directory, and
// the program's own folder.
#pragma once

#include <cstdint>
#include <string>

namespace os {

// Waits `milliseconds`.
void Sleep(uint32_t milliseconds);

// The folder of the program's settings: $XDG_CONFIG_HOME, or $HOME/.config when that is unset
// or empty; empty when neither variable is set.
std::string WindowsDirectory();

// The folder of the running program's executable file, without a trailing "/"; code page 1251
// when its name converts both ways, else its bytes as they are (the file-name layer finds both).
// Empty when the system does not tell.
std::string ProgramDirectory();

}  // namespace os
