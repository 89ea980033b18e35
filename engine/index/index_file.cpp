#include "engine/index/index_file.h"

namespace engine {

GSobjIndexFile::~GSobjIndexFile() = default;

int32_t GSobjIndexFile::PageAllocate() { return -1; }

}  // namespace engine
