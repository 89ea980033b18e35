/*
 * Answers from the C++ library, the environment and the /proc link of the running program.
 */
#include "platform/os/system.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/os/code_pages.h"

namespace os {

void Sleep(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::string WindowsDirectory() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && *config != '\0') return config;
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home) + "/.config";
  return {};
}

std::string ProgramDirectory() {
  std::string path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  // readlink cuts a long path without an error, so a result that fills all 4096 bytes counts as a
  // failure.
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  // Keeps the root's slash: "/app" gives "/", while "/opt/app" gives "/opt".
  path.resize(slash == 0 ? 1 : slash);
  const std::string ansi = Utf8ToCp1251(path);
  return Cp1251ToUtf8(ansi) == path ? ansi : path;
}

}  // namespace os
