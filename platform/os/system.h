// Small services of the OS layer: waiting, and the folder that stands for the Windows directory.
#pragma once

#include <cstdint>
#include <string>

namespace os {

// Waits `milliseconds`.
void Sleep(uint32_t milliseconds);

// The folder of the program's settings: $XDG_CONFIG_HOME, or $HOME/.config when that is unset
// or empty; empty when neither variable is set.
std::string WindowsDirectory();

}  // namespace os
