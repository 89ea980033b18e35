// `GSobjFileColl`: the registry of every file object open at the moment.
//
// It does not own the file objects (its `FreeItem` does nothing). At program end
// `CloseAllFiles` releases every lock still held and closes every handle still open, whatever
// the owners of the file objects did; a later `Close` of such an object does nothing.
#pragma once

#include "engine/files/collection.h"
#include "engine/files/disk_file.h"

namespace engine {

class GSobjFileColl : public TgsCollection<GSO_DiskFile> {
 public:
  GSobjFileColl() = default;
  ~GSobjFileColl() override { Clear(); }

 protected:
  void FreeItem(GSO_DiskFile*) override {}
};

// The one registry: made by the first call (the first `Open`), which also arranges the
// close-all at program end; null after `CloseAllFiles`, until a later `Open` makes it again.
GSobjFileColl* FileRegistry();
GSobjFileColl& MakeFileRegistry();

// Unlocks and closes every registered file object, in list order, then discards the registry.
void CloseAllFiles();

}  // namespace engine
