// One index order of an index file, as the table handler sees it.
//
// `GSobjIndexTag` is the base of every index format's tag (NDX, CDX, MDX, NTX). The handler
// holds its master tag through this base and uses only the operations below: moving along the
// tag, standing on a given record, asking whether a range is set, and building or releasing the
// page path. The base that does the navigation on top of the page path, and the formats that
// read and write pages, come with the index files; until then no tag can exist, so every
// operation here is abstract and no handler path that needs one is ever taken.
#pragma once

#include <cstdint>

namespace engine {

class GSobjIndexTag {
 public:
  GSobjIndexTag() = default;
  GSobjIndexTag(const GSobjIndexTag&) = delete;
  GSobjIndexTag& operator=(const GSobjIndexTag&) = delete;
  // Releases the page path (writing dirty pages) and a dirty header.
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
};

}  // namespace engine
