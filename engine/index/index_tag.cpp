#include "engine/index/index_tag.h"

#include <memory>

#include "engine/index/index_file.h"

namespace engine {

GSobjIndexTag::~GSobjIndexTag() { delete path_root_; }

bool GSobjIndexTag::PageLoad(int32_t, GSobjIndexKey*) { return false; }

bool GSobjIndexTag::PageStore(GSobjIndexKey*) { return false; }

void GSobjIndexTag::FreePath() {
  FreeDropped();
  // A root freed may have made a new root above it; that one is freed with it.
  while (path_root_ != nullptr) GSobjIndexKey::Release(path_root_);
}

void GSobjIndexTag::FreeDropped() {
  while (dropped_.Count() > 0) {
    GSobjIndexKey* node = dropped_[dropped_.Count() - 1];
    dropped_.Delete(dropped_.Count() - 1);
    GSobjIndexKey::Release(node);
  }
}

void GSobjIndexTag::NewPath() {
  FreePath();
  path_root_ = new GSobjIndexKey(this, nullptr, root_address);
}

void GSobjIndexTag::RootSplit(GSobjIndexKey* node) {
  auto root = std::make_unique<GSobjIndexKey>(this, nullptr, 0);
  root->page_address = node->page_address;
  root->level_code = 1;
  const bool leaf = node->IsLeaf();
  node->level_code = 0;
  node->page_address = index_file_ != nullptr ? index_file_->PageAllocate() : -1;
  GSobjIndexKeyData* separator;
  if (node->Count() > 0) {
    const GSobjIndexKeyData* last = node->Items(node->Count() - 1);
    separator = last->Clone();
    separator->record_number = last->EntryRecord(leaf);
  } else {
    separator = new GSobjIndexKeyData();
  }
  separator->tag = node->page_address;
  root->Add(separator);
  root->position = 0;
  root->dirty = true;
  root->fresh_ = false;
  root->child_ = node;
  node->parent_ = root.get();
  node->made_parent = true;
  path_root_ = root.release();
  header_dirty = true;
}

}  // namespace engine
