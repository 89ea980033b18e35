// `TgsCollection`: a list of pointers that owns its items and frees them through one virtual
// operation, the base of the engine's lists.
//
// `FreeItem` deletes an item; a list that does not own its items (the open-file registry)
// overrides it to do nothing. C++ cannot reach an override from a base destructor, so a
// descendant that overrides `FreeItem` calls `FreeAll` (or `Clear`) in its own destructor.
// An index outside the list raises `rtl::ERangeError`.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtl/checked_math.h"

namespace engine {

template <class T>
class TgsCollection {
 public:
  TgsCollection() = default;
  TgsCollection(const TgsCollection&) = delete;
  TgsCollection& operator=(const TgsCollection&) = delete;
  virtual ~TgsCollection() { FreeAll(); }

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  T* Items(int32_t index) const { return items_[Checked(index, Count())]; }
  T* operator[](int32_t index) const { return Items(index); }

  // Appends `item`; returns its index.
  int32_t Add(T* item) {
    items_.push_back(item);
    return Count() - 1;
  }
  // Puts `item` before position `index` (0 to Count).
  void Insert(int32_t index, T* item) { items_.insert(items_.begin() + Checked(index, Count() + 1), item); }
  // Takes the item at `index` out of the list without freeing it.
  void Delete(int32_t index) {
    const std::size_t at = Checked(index, Count());
    for (std::size_t i = at + 1; i < items_.size(); ++i) items_[i - 1] = items_[i];
    items_.resize(items_.size() - 1);
  }
  // The first position of `item`, -1 when absent.
  int32_t IndexOf(const T* item) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
      if (items_[i] == item) return static_cast<int32_t>(i);
    return -1;
  }
  // Takes `item` out of the list and frees it through `FreeItem`; nothing when absent.
  void Remove(T* item) {
    const int32_t index = IndexOf(item);
    if (index < 0) return;
    Delete(index);
    FreeItem(item);
  }
  // Frees every item through `FreeItem`, in list order, and empties the list.
  void FreeAll() {
    std::vector<T*> items;
    items.swap(items_);
    for (T* item : items) FreeItem(item);
  }
  // Empties the list without freeing anything.
  void Clear() { items_.clear(); }

  int32_t Capacity() const { return static_cast<int32_t>(items_.capacity()); }
  void SetCapacity(int32_t capacity) { items_.reserve(Checked(capacity, INT32_MAX)); }

  typename std::vector<T*>::const_iterator begin() const { return items_.begin(); }
  typename std::vector<T*>::const_iterator end() const { return items_.end(); }

 protected:
  // Frees `item` when it is not empty.
  virtual void FreeItem(T* item) { delete item; }

 private:
  static std::size_t Checked(int32_t index, int32_t limit) {
    if (index < 0 || index >= limit) rtl::RaiseRangeError();
    return static_cast<std::size_t>(index);
  }

  std::vector<T*> items_;
};

}  // namespace engine
