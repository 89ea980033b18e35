// A table that keeps its index files up to date after each write, as the table handler does:
// on a shared table each write runs under the lock of every index file, and the upkeep runs
// before the locks are released.
#pragma once

#include <string>
#include <vector>

#include "engine/expr/table_link.h"
#include "engine/files/disk_file.h"
#include "engine/index/index_file.h"
#include "engine/table/dbf_field.h"

namespace engine::testing {

class IndexedTable : public GSO_dBaseFld {
 public:
  explicit IndexedTable(const std::string& path, bool shared = false)
      : GSO_dBaseFld(path, "", true, shared, TableLinkMaker()) {}

  bool StateChanged(int32_t code, int32_t value) override {
    if (code == kStateAfterWrite)
      for (GSobjIndexFile* file : files) file->RecordKeysUpdate(RecordNumber(), value == 0);
    return GSO_dBaseFld::StateChanged(code, value);
  }
  void Append() override { Locked([this] { GSO_dBaseFld::Append(); }); }
  void PutRec(int32_t n) override { Locked([this, n] { GSO_dBaseFld::PutRec(n); }); }

  std::vector<GSobjIndexFile*> files;

 private:
  template <typename Write>
  void Locked(Write write) {
    std::size_t locked = 0;
    const auto unlock = [&] {
      for (std::size_t i = 0; i < locked; ++i)
        if (files[i]->DiskFile()->Shared()) files[i]->DiskFile()->Unlock();
    };
    try {
      for (; locked < files.size(); ++locked) files[locked]->FileLock();
      write();
    } catch (...) {
      unlock();
      throw;
    }
    unlock();
  }
};

}  // namespace engine::testing
