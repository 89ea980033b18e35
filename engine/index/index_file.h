// One open index file, as the table handler sees it.
//
// `GSobjIndexFile` is the base of every index format's file. The table handler owns its open
// index files through this base, numbered by slot, and uses only what is declared here: the
// disk file (to release the file's lock and to flush it), the file's lock with its timed retries,
// and the upkeep of every tag after a record was written. The page path of its tags takes new
// pages from `PageAllocate` and reads the flag for record numbers in branches. The formats come
// with the index files; until then no index file can be opened, and no handler path that needs
// one is ever taken.
#pragma once

#include <cstdint>

namespace engine {

class GSO_DiskFile;

class GSobjIndexFile {
 public:
  GSobjIndexFile() = default;
  GSobjIndexFile(const GSobjIndexFile&) = delete;
  GSobjIndexFile& operator=(const GSobjIndexFile&) = delete;
  // Frees the tags (each writes its path and header), then the disk file.
  virtual ~GSobjIndexFile();

  // Brings every tag up to date for the record just written (`is_new` after an append).
  virtual bool RecordKeysUpdate(int32_t record_number, bool is_new) = 0;

  // The disk file, null when the file could not be opened.
  virtual GSO_DiskFile* DiskFile() const = 0;
  // Locks the index file by its protocol, retrying for the engine's lock time; true at once
  // for a file opened exclusively. Raises "Error %s in Lock of %s" when it gives up.
  virtual bool FileLock() = 0;

  // The address of a new page at the end of the file; -1 in the base.
  virtual int32_t PageAllocate();

  // The file's branch entries carry record numbers, and equal keys are ordered by them.
  bool RecordsInBranches() const { return records_in_branches_; }

 protected:
  bool records_in_branches_ = false;
};

}  // namespace engine
