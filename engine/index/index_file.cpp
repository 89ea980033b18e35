#include "engine/index/index_file.h"

namespace engine {

GSobjIndexFile::~GSobjIndexFile() = default;

}  // namespace engine
