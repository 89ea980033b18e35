// The index of a help folder: "index.txt", one line a context, "<number> <topic file>".
//
// UTF-8 text; blank lines and lines starting with "#" are skipped; the file name is the rest
// of the line without surrounding blanks, relative to the folder. A number given twice, a line
// that is not a number and a name, or text that is not UTF-8 makes the index unreadable.
#pragma once

#include <QString>
#include <map>

namespace help {

struct THelpIndex {
  std::map<int, QString> topics;   // context -> file name inside the folder
  int badLine = 0;   // the first line that could not be read, 0 when all were good
};

// Reads `text` (the bytes of index.txt).
THelpIndex ParseHelpIndex(const QByteArray& text);

}  // namespace help
