// Index files read back by Perl XBase (libdbd-xbase-perl), an independent reader of the formats.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "testing/table_files.h"

namespace engine::testing {

// The record numbers of `tag` in `index` as Perl XBase walks it: in stored order, so that a
// descending tag comes rising. `type` is 'C' for text keys, 'N' for numbers and dates. The
// script and its output go into `dir`.
inline std::vector<int32_t> PerlWalk(const std::string& dir, const std::string& index, const std::string& tag,
                                     char type) {
  const std::string script = dir + "/walk.pl";
  WriteFile(script,
            "use XBase::Index;\n"
            "my ($file, $tag, $type) = @ARGV;\n"
            "my $index = XBase::Index->new($file, 'tag' => $tag, 'type' => $type) or die XBase::Index->errstr;\n"
            "$index->prepare_select;\n"
            "while (my ($key, $record) = $index->fetch) { print \"$record\\n\"; }\n");
  const std::string out = dir + "/walk.out";
  const std::string command =
      "/usr/bin/perl '" + script + "' '" + index + "' '" + tag + "' " + std::string(1, type) + " > '" + out + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << ReadFile(out);
  std::vector<int32_t> records;
  std::istringstream in(ReadFile(out));
  for (int32_t r = 0; in >> r;) records.push_back(r);
  return records;
}

// The record numbers of an NTX file as Perl XBase walks it. Perl gives each branch item twice
// in a row; a record stands once in a tag, so the repeat is dropped.
inline std::vector<int32_t> PerlWalkNtx(const std::string& dir, const std::string& index) {
  std::vector<int32_t> records = PerlWalk(dir, index, "T", 'C');
  records.erase(std::unique(records.begin(), records.end()), records.end());
  return records;
}

}  // namespace engine::testing
