/*
 * Keeps one shared pointer to the registry and, at teardown, releases each listed file object's
 * lock and handle while leaving the object itself alive for its owner.
 */
#include "engine/files/file_coll.h"

#include <cstdlib>

#include "engine/files/ror_ivuv.h"

namespace engine {

namespace {
GSobjFileColl* registry = nullptr;
// Stays true once registration succeeds, so a registry made again never queues CloseAllFiles
// twice; a failed registration is retried then.
bool close_all_at_exit = false;
}  // namespace

GSobjFileColl* FileRegistry() { return registry; }

GSobjFileColl& MakeFileRegistry() {
  if (registry == nullptr) {
    registry = new GSobjFileColl;
    // At exit, before static file objects are destroyed: their `Close` then does nothing.
    if (!close_all_at_exit) close_all_at_exit = std::atexit(CloseAllFiles) == 0;
  }
  return *registry;
}

void CloseAllFiles() {
  if (registry == nullptr) return;
  for (GSO_DiskFile* file : *registry) {
    // The unlock needs the handle still open, so it precedes Close.
    if (file->lock_count_ > 0)
      SysUnlockRegion(file->handle_, uint64_t(file->lock_offset_), uint64_t(file->lock_length_));
    file->lock_count_ = 0;
    file->handle_.Close();
    file->closed_ = true;
    file->position_ = 0;
  }
  delete registry;
  registry = nullptr;
}

}  // namespace engine
