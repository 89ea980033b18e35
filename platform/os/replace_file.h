// Saving a small file whole by replacement, for the client's own files.
//
// `ReplaceFile` writes the new content to a temporary file beside the target, syncs it, renames
// it over the target and syncs the folder, so that an interrupted or failed save leaves the old
// file as it was and never a short one. The target is found case-blind as every name of the
// layer; a new file takes the caller's spelling. The engine's tables never use it: their rename
// keeps refusing to replace.
#pragma once

#include <functional>
#include <string_view>

namespace os {

// The steps of a replacing save, in their order.
enum class ReplaceStep { kCreate, kWrite, kSync, kRename };

// Makes `path` hold exactly `content`. False on failure, with the Win32 error as the last
// error; the old file is then untouched and no temporary file is left.
bool ReplaceFile(std::string_view path, std::string_view content);

// Failure seam for tests (which run as root, so permissions cannot make a save fail): before
// each step the hook is asked, and a Win32 error number other than 0 makes that step fail with
// it. An empty hook removes the seam.
void SetReplaceFault(std::function<int(ReplaceStep)> hook);

}  // namespace os
