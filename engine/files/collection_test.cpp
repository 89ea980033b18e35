/*
 * Checks the pointer list's ownership rules with items that note their id in a vector when
 * destroyed, so both the fact and the order of freeing can be read afterwards.
 */
#include "engine/files/collection.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Item {
  Item(int id, std::vector<int>* freed) : id(id), freed(freed) {}
  ~Item() { freed->push_back(id); }
  int id;
  // Must outlive the item, whose destructor writes to it.
  std::vector<int>* freed;
};

class Borrowing : public engine::TgsCollection<Item> {
 public:
  // The list has to be empty before the base destructor runs, since that one would delete the
  // remaining items with the base `FreeItem`.
  ~Borrowing() override { Clear(); }

 protected:
  void FreeItem(Item*) override {}
};

TEST(TgsCollection, OwnsAndFreesItsItemsInListOrder) {
  std::vector<int> freed;
  {
    engine::TgsCollection<Item> list;
    list.Add(new Item(1, &freed));
    list.Add(new Item(2, &freed));
    list.Insert(0, new Item(0, &freed));
    list.Add(nullptr);  // an empty item is skipped when freeing
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(list[0]->id, 0);
    Item* two = list[2];
    list.Remove(two);
    EXPECT_EQ(freed, std::vector<int>({2}));
    EXPECT_EQ(list.IndexOf(two), -1);
    Item* zero = list[0];
    list.Delete(0);  // out of the list, not freed
    EXPECT_EQ(freed.size(), 1u);
    delete zero;
  }
  // 2 went through `Remove`, 0 was deleted by hand, and 1 was freed by the list's destructor,
  // which skipped the null item.
  EXPECT_EQ(freed, std::vector<int>({2, 0, 1}));
}

TEST(TgsCollection, FreeAllEmptiesTheList) {
  std::vector<int> freed;
  engine::TgsCollection<Item> list;
  for (int i = 0; i < 3; ++i) list.Add(new Item(i, &freed));
  list.FreeAll();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(freed, std::vector<int>({0, 1, 2}));
}

TEST(TgsCollection, ABorrowingListNeverFrees) {
  std::vector<int> freed;
  Item a(7, &freed);
  {
    Borrowing list;
    list.Add(&a);
    list.Remove(&a);
    list.Add(&a);
    list.FreeAll();
    // Left in the list on purpose, so that the destructor is tested too.
    list.Add(&a);
  }
  EXPECT_TRUE(freed.empty());
}

TEST(TgsCollection, IndexOutsideTheListIsARangeError) {
  engine::TgsCollection<Item> list;
  EXPECT_THROW(list.Items(0), rtl::ERangeError);
  EXPECT_THROW(list.Delete(-1), rtl::ERangeError);
  // An empty list accepts position 0 alone for an insertion.
  EXPECT_THROW(list.Insert(1, nullptr), rtl::ERangeError);
  list.Insert(0, nullptr);
  EXPECT_EQ(list.Count(), 1);
}

}  // namespace
