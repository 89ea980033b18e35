// A page format of the tests' own, for the page path's tests and benchmark.
//
// The "file" is a map from page number to page bytes: a leaf flag, a count, then each entry as
// its tag (child page or record), its record number, its key length and key. Two families, as
// the real formats have them: with record numbers in branches (every branch entry keeps its key
// and record number), and with a bounding last branch entry (its key is not stored; the loader
// gives it one byte 255). A page holds at most `max_entries`; a fuller node is split as it is
// written, the first page taking half of the entries (at most the maximum) and each further
// page the maximum.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/index/index_file.h"
#include "engine/index/index_key.h"
#include "engine/index/index_tag.h"

namespace engine::testing {

class TestIndexFile : public GSobjIndexFile {
 public:
  explicit TestIndexFile(bool records_in_branches) { records_in_branches_ = records_in_branches; }

  int32_t PageAllocate() override { return next_page++; }

  std::map<int32_t, std::string> pages;
  int32_t next_page = 1;
  int32_t writes = 0;
};

struct TestEntry {
  std::string key;
  int32_t tag = 0;
  int32_t record_number = 0;
  bool bounded = false;  // a branch's last entry without a key of its own
};

struct TestPage {
  bool leaf = true;
  std::vector<TestEntry> entries;
};

inline void PutInt(std::string& out, int32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }

inline int32_t GetInt(const std::string& in, std::size_t at) {
  int32_t v = 0;
  if (at + 4 <= in.size()) std::memcpy(&v, in.data() + at, 4);
  return v;
}

inline std::string EncodePage(const TestPage& page) {
  std::string out(1, page.leaf ? 'L' : 'B');
  PutInt(out, static_cast<int32_t>(page.entries.size()));
  for (const TestEntry& e : page.entries) {
    PutInt(out, e.tag);
    PutInt(out, e.record_number);
    out.push_back(e.bounded ? '\xff' : static_cast<char>(e.key.size()));
    if (!e.bounded) out += e.key;
  }
  return out;
}

inline TestPage DecodePage(const std::string& in) {
  TestPage page;
  page.leaf = !in.empty() && in[0] == 'L';
  const int32_t count = GetInt(in, 1);
  std::size_t at = 5;
  for (int32_t i = 0; i < count && at + 9 <= in.size(); ++i) {
    TestEntry e;
    e.tag = GetInt(in, at);
    e.record_number = GetInt(in, at + 4);
    const auto length = static_cast<uint8_t>(in[at + 8]);
    at += 9;
    if (length == 0xFF) {
      e.bounded = true;
    } else {
      e.key = in.substr(at, length);
      at += length;
    }
    page.entries.push_back(e);
  }
  return page;
}

class TestTag : public GSobjIndexTag {
 public:
  // A new tag whose root is an empty leaf.
  TestTag(TestIndexFile* file, int32_t max_entries, bool descending)
      : GSobjIndexTag(file, "TEST", 0), file_(file), max_entries_(max_entries) {
    descending_compare = descending;
    root_address = file->PageAllocate();
    file->pages[root_address] = EncodePage(TestPage{});
  }
  ~TestTag() override { FreePath(); }

  bool PageLoad(int32_t page_address, GSobjIndexKey* node) override {
    const auto found = file_->pages.find(page_address);
    if (found == file_->pages.end()) return false;
    const TestPage page = DecodePage(found->second);
    node->level_code = page.leaf ? GSobjIndexKey::kLeafLevel : 2;
    for (const TestEntry& e : page.entries) {
      auto* entry = new GSobjIndexKeyData();
      entry->SetString(e.bounded ? std::string(1, '\xff') : e.key);
      entry->tag = e.tag;
      entry->record_number = page.leaf ? 0 : e.record_number;
      node->Add(entry);
    }
    return true;
  }

  bool PageStore(GSobjIndexKey* node) override {
    ++file_->writes;
    const uint8_t level = node->level_code;
    const bool leaf = level >= GSobjIndexKey::kLeafLevel;
    const int32_t n = node->Count();
    int32_t from = 0;
    int32_t take = std::min((n + 1) / 2, max_entries_);  // a node may have gathered many entries
    while (n - from > max_entries_) {
      const int32_t address = file_->PageAllocate();
      const GSobjIndexKeyData* last = node->Items(from + take - 1);
      std::unique_ptr<GSobjIndexKeyData> separator(last->Clone());
      separator->record_number = last->EntryRecord(leaf);
      separator->tag = address;
      node->InsertSeparator(*separator);
      file_->pages[address] = Encode(node, from, from + take, leaf);
      from += take;
      take = max_entries_;
    }
    file_->pages[node->page_address] = Encode(node, from, n, leaf);
    node->level_code = level == 1 ? 2 : level;
    return true;
  }

  // Adds a key as the tags do: after every equal key, or in record order where the branches
  // keep record numbers. A path kept from before is used as it stands.
  void Add(const std::string& key, int32_t record, bool keep_path) {
    if (!keep_path || path_root_ == nullptr) NewPath();
    GSobjIndexKeyData k;
    k.SetString(key);
    k.tag = record;
    k.record_number = record;
    const int32_t search_record = file_->RecordsInBranches() ? record : (descending_compare ? 0 : 2147483647);
    if (path_root_->SearchKey(search_record, k, -1) <= 0) {
      path_root_->InsertAtCurrent(k, false);
    } else {
      path_root_->GoLast();
      path_root_->InsertAtCurrent(k, true);
    }
  }

  // Removes the entry of `record` under `key`; false when there is none.
  bool Remove(const std::string& key, int32_t record, bool keep_path) {
    if (!keep_path || path_root_ == nullptr) NewPath();
    GSobjIndexKeyData k;
    k.SetString(key);
    k.tag = record;
    if (path_root_->SearchKey(record, k, -1) != 0) return false;
    path_root_->DeleteCurrent();
    return true;
  }

 private:
  std::string Encode(const GSobjIndexKey* node, int32_t from, int32_t to, bool leaf) const {
    TestPage page;
    page.leaf = leaf;
    const bool bounded = !leaf && !file_->RecordsInBranches();
    for (int32_t i = from; i < to; ++i) {
      const GSobjIndexKeyData* e = node->Items(i);
      page.entries.push_back({std::string(e->View()), e->tag, leaf ? 0 : e->record_number, bounded && i == to - 1});
    }
    return EncodePage(page);
  }

  TestIndexFile* file_;
  int32_t max_entries_;
};

}  // namespace engine::testing
