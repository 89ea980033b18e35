// One index order of an index file, as the table handler sees it.
//
// `GSobjIndexTag` is the base of every index format's tag (NDX, CDX, MDX, NTX). The handler
// holds its master tag through this base and uses only the operations below: moving along the
// tag, standing on a given record, asking whether a range is set, and building or releasing the
// page path. The tag holds the page path (`GSobjIndexKey`, index_key.h) and its current key;
// a format reads and writes the path's pages through `PageLoad` and `PageStore`. The navigation
// on top of the path and the formats come with the index files; until then no handler path
// that needs a tag is ever taken.
#pragma once

#include <cstdint>

#include "engine/index/index_key.h"

namespace engine {

class GSobjIndexFile;

class GSobjIndexTag {
 public:
  GSobjIndexTag() = default;
  explicit GSobjIndexTag(GSobjIndexFile* index_file) : index_file_(index_file) {}
  GSobjIndexTag(const GSobjIndexTag&) = delete;
  GSobjIndexTag& operator=(const GSobjIndexTag&) = delete;
  // Frees the page path. A format writes its dirty pages before (`FreePath` in its own
  // destructor): from here its PageStore can no longer be reached.
  virtual ~GSobjIndexTag();

  // Moves by a movement code (-1 next, -2 prior, -3 first, -4 last, -5 the current key again)
  // and gives the record number reached, 0 when the move ran off the tag or its range.
  virtual int32_t KeyMove(int32_t code) = 0;
  // Makes the tag stand on the table's current record when it does not already, and gives the
  // record number it then stands on (another one when the record is not in the tag).
  virtual int32_t KeySync(int32_t record_number) = 0;
  // True when a low or a high range key is set.
  virtual bool RangeActive() const = 0;
  // Rebuilds the page path: mode 0 on the first key, 1 on the table's current record, 2 root
  // only.
  virtual void CacheReset(int32_t mode) = 0;
  // Frees the page path, writing dirty pages and a dirty header.
  virtual void CacheRelease() = 0;

  // The edge flags of the last move or seek: it ran off the start (top) or the end (bottom).
  virtual bool AtTop() const = 0;
  virtual bool AtBottom() const = 0;

  // Fills `node` with the entries of the page at `page_address` and sets its level code; false
  // in the base.
  virtual bool PageLoad(int32_t page_address, GSobjIndexKey* node);
  // Writes `node` to its page, splitting it when it is too full; false in the base.
  virtual bool PageStore(GSobjIndexKey* node);

  // Gives the splitting root `node` a new root above it that takes over its page address; the
  // node gets a new page. The header becomes dirty.
  void RootSplit(GSobjIndexKey* node);

  // Frees the page path, writing its dirty pages bottom-up.
  void FreePath();
  // Frees the path and starts a new one at the root page.
  void NewPath();

  GSobjIndexFile* IndexFile() const { return index_file_; }
  GSobjIndexKey* PathRoot() const { return path_root_; }
  // The entry at the tag's position; its tag field holds the current record number.
  GSobjIndexKeyData& CurrentKey() { return current_key_; }
  const GSobjIndexKeyData& CurrentKey() const { return current_key_; }

  int32_t root_address = 0;         // page address of the root page
  bool header_dirty = false;
  bool descending_compare = false;  // keys stored in falling order: every compare is negated

 protected:
  GSobjIndexFile* index_file_ = nullptr;
  GSobjIndexKey* path_root_ = nullptr;
  GSobjIndexKeyData current_key_;

 private:
  friend class GSobjIndexKey;
  void FreeDropped();

  TgsCollection<GSobjIndexKey> dropped_;  // pages cut off the path when the tree ran empty
};

}  // namespace engine
