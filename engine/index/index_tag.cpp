#include "engine/index/index_tag.h"

namespace engine {

GSobjIndexTag::~GSobjIndexTag() = default;

}  // namespace engine
