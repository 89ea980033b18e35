// File names on Linux for an engine that thinks in Windows names.
//
// A name is full when it begins with "/"; otherwise it is expanded against the current folder.
// "\" is taken as "/" so that names read from files and settings written on Windows still work.
// Linux names are case-sensitive while the engine's are not: an existing file is found by its
// exact spelling or, when no entry has it, by the one entry of its folder that matches ignoring
// case (code page 1251 letters); a file that does not exist keeps the caller's spelling.
#pragma once

#include <string>
#include <string_view>

namespace os {

// The full form of `name`: "/" separators, "." and ".." and doubled separators removed.
// An empty name stays empty.
std::string FullFileName(std::string_view name);

// The spelling under which the full name `path` exists on disk, folder by folder; a part with
// no entry of its spelling, and none or several entries matching it ignoring case, is kept.
std::string ResolveExistingName(std::string_view path);

// Whether `name` (resolved as above) names an existing file or folder.
bool FileExists(std::string_view name);

}  // namespace os
