// File names on Linux for an engine that thinks in Windows names.
//
// The engine's names are code page 1251 text; Linux names are, as a rule, UTF-8. Names cross
// between the two here only: a name given to the system is the UTF-8 form of the engine's
// spelling, or its raw bytes where only a file of that byte name exists, so a file named in
// code page 1251 on disk still opens. A name is full when it begins with "/"; otherwise it is
// expanded against the current folder, whose name is turned into 1251 text. "\" is taken as "/"
// so that names read from files and settings written on Windows still work. Linux names are
// case-sensitive while the engine's are not: an existing file is found by its exact spelling
// or, when no entry has it, by the one entry of its folder that matches ignoring case. That
// match compares characters: an entry that is valid UTF-8 is decoded (a character code page
// 1251 lacks matches nothing), any other entry is read as 1251, and both sides are folded as
// 1251 letters. A file that does not exist is given the UTF-8 form of the caller's spelling.
#pragma once

#include <string>
#include <string_view>

namespace os {

// The full form of `name`: "/" separators, "." and ".." and doubled separators removed.
// An empty name stays empty.
std::string FullFileName(std::string_view name);

// The system's name of the full name `path`, folder by folder: a part is the entry of its
// spelling (UTF-8 form, then raw bytes), else the one entry matching it ignoring case, else
// (no entry, or several that match) the UTF-8 form of its spelling.
std::string ResolveExistingName(std::string_view path);

// The system's name for making `path` anew (the target of a rename): its folder resolved as
// above, its last part the UTF-8 form of the caller's spelling.
std::string ResolveNewName(std::string_view path);

// Whether `name` (resolved as above) names an existing file or folder.
bool FileExists(std::string_view name);

}  // namespace os
