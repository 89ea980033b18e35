// Index files kept in step over long random sweeps of appends, key changes, FOR turns and
// deletion marks, with keys so long that a page holds two or three of them, many records to a
// key, and tags ascending and descending: after each batch every tag walks like a fresh build,
// also when the file is opened again from its bytes; and a current key whose value a move left
// owed reads as if taken at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/expr/table_link.h"
#include "engine/index/cdx_index.h"
#include "engine/index/mdx_index.h"
#include "engine/index/ndx_index.h"
#include "engine/index/ntx_index.h"
#include "engine/table/dbf_field.h"
#include "testing/indexed_table.h"
#include "testing/ntx_tree.h"
#include "testing/records.h"

namespace engine {
namespace {

using testing::IndexedTable;
using testing::InDir;
using testing::NtxTree;
using testing::TempDir;
using testing::TestRecord;

using Entries = std::vector<std::pair<std::string, int32_t>>;

Entries Walk(GSobjIndexTag& tag) {
  Entries out;
  tag.CacheReset(0);
  for (int32_t r = tag.CurrentKey().tag; r != 0; r = tag.KeyMove(-1)) {
    const GSobjIndexKeyData& key = tag.CurrentKey();
    out.emplace_back(key.Type() == TgsVariantType::Double ? std::to_string(key.AsFloat()) : std::string(key.View()), r);
  }
  tag.CacheRelease();
  return out;
}

std::vector<int32_t> WalkBack(GSobjIndexTag& tag) {
  std::vector<int32_t> out;
  tag.CacheReset(2);
  for (int32_t r = tag.KeyMove(-4); r != 0; r = tag.KeyMove(-2)) out.push_back(r);
  tag.CacheRelease();
  return out;
}

struct Def {
  const char* name;
  const char* key;
  const char* for_text;
  bool ascending;
};

// Long texts: L200 gives NTX pages of 2 items, L239 MDX pages of 3 keys.
const std::vector<testing::FieldSpec> kFields = {
    {"K", 'C', 10}, {"L200", 'C', 200}, {"L239", 'C', 239}, {"QTY", 'N', 6}, {"FLAG", 'L', 1}, {"DT", 'D', 8}};

struct Sweep {
  TempDir dir;
  std::mt19937 rng{4242};
  std::unique_ptr<IndexedTable> table;

  std::string Name() { return std::string(1, static_cast<char>('A' + rng() % 6)) + std::to_string(rng() % 5); }
  void Set(const std::string& name) {
    table->SetText("K", name);
    table->SetText("L200", name);
    table->SetText("L239", name);
  }
  void Make(int records) {
    std::vector<TestRecord> rows;
    for (int i = 0; i < records; ++i) {
      const std::string n = Name();
      rows.push_back({{n, n, n, std::to_string(static_cast<int>(rng() % 40) - 20), rng() % 2 ? "T" : "F",
                       rng() % 4 == 0 ? "" : "202401" + std::to_string(10 + rng() % 20)}});
    }
    testing::WriteTable(InDir(dir, "t.dbf"), kFields, rows);
    table = std::make_unique<IndexedTable>(InDir(dir, "t.dbf"));
  }
  void Step() {
    const int kind = static_cast<int>(rng() % 10);
    if (kind < 3) {
      table->BlankRecord();
      Set(Name());
      table->SetNumber("QTY", static_cast<int>(rng() % 40) - 20);
      table->SetLogical("FLAG", rng() % 2 != 0);
      table->Append();
      return;
    }
    const int32_t r = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(table->RecordCount()));
    table->GetRec(r);
    if (kind < 6) Set(Name());
    else if (kind < 7) table->SetNumber("QTY", static_cast<int>(rng() % 40) - 20);
    else if (kind < 8) table->SetDate("DT", rng() % 4 == 0 ? 0 : 2460000 + static_cast<int32_t>(rng() % 30));
    else if (kind < 9) table->SetLogical("FLAG", !table->GetLogical("FLAG"));
    else table->DeleteRecord();
    table->PutRec(r);
  }
};

void ExpectSame(const Entries& got, const Entries& want, const std::string& what) {
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  ASSERT_TRUE(at == got.size() && at == want.size())
      << what << ": entry " << at << " of " << got.size() << "/" << want.size() << " is "
      << (at < got.size() ? got[at].first + " " + std::to_string(got[at].second) : "missing") << ", a fresh build has "
      << (at < want.size() ? want[at].first + " " + std::to_string(want[at].second) : "nothing");
}

// A format without record numbers in its branches keeps equal keys in the order they came: the
// records of each run of equal keys are compared as a set.
Entries RunsSorted(Entries e) {
  for (std::size_t i = 0; i < e.size();) {
    std::size_t j = i;
    while (j < e.size() && e[j].first == e[i].first) ++j;
    std::sort(e.begin() + static_cast<std::ptrdiff_t>(i), e.begin() + static_cast<std::ptrdiff_t>(j));
    i = j;
  }
  return e;
}

TEST(IndexSweep, NtxTagsOfTwoItemsAPage) {
  const std::vector<Def> defs = {{"la", "L200", "", true},
                                 {"ld", "L200", "", false},
                                 {"lf", "L200", "FLAG", true},
                                 {"lq", "STR(QTY,6)+L200", "", false}};
  Sweep s;
  s.Make(60);
  std::vector<std::unique_ptr<GSobjNTXFile>> files;
  for (const Def& d : defs) {
    files.push_back(std::make_unique<GSobjNTXFile>(s.table.get(), InDir(s.dir, std::string(d.name) + ".ntx"), true,
                                                   false, true, true));
    ASSERT_TRUE(files.back()->TagAdd(d.name, d.key, d.for_text, d.ascending, false));
    s.table->files.push_back(files.back().get());
  }
  for (int batch = 0; batch < 12; ++batch) {
    for (int op = 0; op < 120; ++op) s.Step();
    for (std::size_t t = 0; t < defs.size(); ++t) {
      const Def& d = defs[t];
      const std::string what = std::string(d.name) + " after batch " + std::to_string(batch);
      const Entries got = Walk(*files[t]->Tag());
      GSobjNTXFile fresh(s.table.get(), InDir(s.dir, "fresh.ntx"), true, false, true, true);
      ASSERT_TRUE(fresh.TagAdd("FRESH", d.key, d.for_text, d.ascending, false));
      const Entries want = Walk(*fresh.Tag());
      ExpectSame(got, want, what);
      std::vector<int32_t> back = WalkBack(*files[t]->Tag());
      std::reverse(back.begin(), back.end());
      std::vector<int32_t> records;
      for (const auto& e : want) records.push_back(e.second);
      EXPECT_EQ(back, records) << what;
      NtxTree tree(InDir(s.dir, std::string(d.name) + ".ntx"));
      tree.Visit();
      EXPECT_EQ(tree.empty_pages, 0) << what;
      EXPECT_EQ(tree.records, records) << what;
    }
  }
}

TEST(IndexSweep, MdxTagsOfThreeKeysAPage) {
  const std::vector<Def> defs = {{"LA", "L239", "", true},
                                 {"LD", "L239", "", false},
                                 {"LF", "L239", "FLAG", true},
                                 {"QA", "QTY", "", true},
                                 {"QD", "QTY", "FLAG", false},
                                 {"KA", "K", "", true},
                                 {"DA", "DT", "", true},
                                 {"DD", "DT", "QTY < 0", false}};
  Sweep s;
  s.Make(60);
  auto file = std::make_unique<GSobjMDXFile>(s.table.get(), InDir(s.dir, "x.mdx"), true, false, true, true);
  for (const Def& d : defs) ASSERT_TRUE(file->TagAdd(d.name, d.key, d.for_text, d.ascending, false));
  s.table->files.push_back(file.get());
  ASSERT_EQ(file->Tag("LA")->MaxKeys(), 3);
  for (int batch = 0; batch < 12; ++batch) {
    for (int op = 0; op < 120; ++op) s.Step();
    std::vector<Entries> wanted;
    for (const Def& d : defs) {
      const std::string what = std::string(d.name) + " after batch " + std::to_string(batch);
      const Entries got = RunsSorted(Walk(*file->Tag(d.name)));
      GSobjMDXFile fresh(s.table.get(), InDir(s.dir, "fresh.mdx"), true, false, true, true);
      ASSERT_TRUE(fresh.TagAdd("FRESH", d.key, d.for_text, d.ascending, false));
      wanted.push_back(RunsSorted(Walk(*fresh.Tag("FRESH"))));
      ExpectSame(got, wanted.back(), what);
      std::vector<int32_t> back = WalkBack(*file->Tag(d.name));
      std::reverse(back.begin(), back.end());
      std::vector<int32_t> records;
      for (const auto& e : Walk(*file->Tag(d.name))) records.push_back(e.second);
      EXPECT_EQ(back, records) << what;
    }
    // The file as another opening reads it.
    s.table->files.clear();
    file.reset();
    file = std::make_unique<GSobjMDXFile>(s.table.get(), InDir(s.dir, "x.mdx"), true, false, false, false);
    ASSERT_TRUE(file->IsOpen());
    for (std::size_t t = 0; t < defs.size(); ++t)
      ExpectSame(RunsSorted(Walk(*file->Tag(defs[t].name))), wanted[t],
                 std::string(defs[t].name) + " opened again after batch " + std::to_string(batch));
    s.table->files.push_back(file.get());
  }
}

// Unique tags hold each key at most once, in order, and only keys some record has; a key whose
// record moved on is not taken over by another record of that key until a rebuild.
template <class File>
void ExpectUnique(File& file, GSobjIndexTag& tag, Sweep& s, const std::string& name, const Def& d,
                  const std::string& what) {
  const Entries got = Walk(tag);
  File fresh(s.table.get(), InDir(s.dir, name), true, false, true, true);
  ASSERT_TRUE(fresh.TagAdd("FRESH", d.key, d.for_text, d.ascending, true));
  std::vector<std::string> keys;
  for (const auto& e : Walk(*fresh.TagByName("FRESH"))) keys.push_back(e.first);
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (i > 0) {
      ASSERT_TRUE(d.ascending ? got[i - 1].first < got[i].first : got[i - 1].first > got[i].first) << what;
    }
    ASSERT_TRUE(std::find(keys.begin(), keys.end(), got[i].first) != keys.end()) << what << ": " << got[i].first;
  }
  (void)file;
}

TEST(IndexSweep, UniqueTagsHoldEachKeyOnce) {
  Sweep s;
  s.Make(60);
  const Def ntx_def = {"u", "L200", "", false};
  const Def mdx_def = {"U", "K", "", true};
  GSobjNTXFile ntx(s.table.get(), InDir(s.dir, "u.ntx"), true, false, true, true);
  ASSERT_TRUE(ntx.TagAdd("U", ntx_def.key, "", ntx_def.ascending, true));
  GSobjMDXFile mdx(s.table.get(), InDir(s.dir, "u.mdx"), true, false, true, true);
  ASSERT_TRUE(mdx.TagAdd("U", mdx_def.key, "", mdx_def.ascending, true));
  s.table->files = {&ntx, &mdx};
  for (int batch = 0; batch < 8; ++batch) {
    for (int op = 0; op < 120; ++op) s.Step();
    const std::string what = "after batch " + std::to_string(batch);
    ExpectUnique(ntx, *ntx.Tag(), s, "fresh.ntx", ntx_def, "NTX " + what);
    NtxTree tree(InDir(s.dir, "u.ntx"));
    tree.Visit();
    EXPECT_EQ(tree.empty_pages, 0) << what;
    ExpectUnique(mdx, *mdx.Tag("U"), s, "fresh.mdx", mdx_def, "MDX " + what);
  }
}

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// One run of random writes, moves, seeks, look-ups, releases and ranges over tags of every
// format (ascending, descending, reversed, with a FOR), on a table of names. At the run's
// checkpoints every tag's current key is asked for and noted; `eager` asks for it after every
// operation as well, so that no value stays owed between operations. Wherever the tag names a
// record, its current key is that record's name.
void RunOwedValues(bool shared, bool eager, std::vector<std::string>* seen) {
  Sweep s;
  s.Make(150);
  s.table.reset();
  s.table = std::make_unique<IndexedTable>(InDir(s.dir, "t.dbf"), shared);
  std::vector<std::string> names;
  for (int32_t r = 1; r <= s.table->RecordCount(); ++r) {
    s.table->GetRec(r);
    names.push_back(Trimmed(s.table->GetText("K")));
  }
  GSobjNTXFile na(s.table.get(), InDir(s.dir, "na.ntx"), true, shared, true, true);
  GSobjNTXFile nd(s.table.get(), InDir(s.dir, "nd.ntx"), true, shared, true, true);
  GSobjNTXFile nr(s.table.get(), InDir(s.dir, "nr.ntx"), true, shared, true, true);
  GSobjNTXFile nf(s.table.get(), InDir(s.dir, "nf.ntx"), true, shared, true, true);
  GSobjNDXFile ndx(s.table.get(), InDir(s.dir, "k.ndx"), true, shared, true, true);
  GSobjMDXFile mdx(s.table.get(), InDir(s.dir, "x.mdx"), true, shared, true, true);
  GSobjCDXFile cdx(s.table.get(), InDir(s.dir, "x.cdx"), true, shared, true, true);
  const bool made = na.TagAdd("NA", "L200", "", true, false) && nd.TagAdd("ND", "L200", "", false, false) &&
                    nr.TagAdd("NR", "L200", "", true, false) && nf.TagAdd("NF", "K", "FLAG", true, false) &&
                    ndx.TagAdd("K", "K", "", true, false) && mdx.TagAdd("LA", "L239", "", true, false) &&
                    mdx.TagAdd("LD", "L239", "", false, false) && mdx.TagAdd("KF", "K", "FLAG", false, false) &&
                    cdx.TagAdd("CA", "L200", "", true, false) && cdx.TagAdd("CD", "L200", "", false, false) &&
                    cdx.TagAdd("CF", "K", "FLAG", true, false);
  ASSERT_TRUE(made);
  s.table->files = {&na, &nd, &nr, &nf, &ndx, &mdx, &cdx};
  // The FOR tags, of short keys and so of long pages, lose entries beside a standing key without
  // moving to another.
  const std::vector<GSobjIndexTag*> tags = {
      na.Tag(),           nd.Tag(),           nr.Tag(),           nf.Tag(),           ndx.Tag(),
      mdx.TagByName("LA"), mdx.TagByName("LD"), mdx.TagByName("KF"), cdx.TagByName("CA"), cdx.TagByName("CD"),
      cdx.TagByName("CF")};
  nr.Tag()->reverse_traversal = true;

  std::mt19937 checkpoints(77);
  for (int op = 0; op < 2500; ++op) {
    const std::string what = "op " + std::to_string(op);
    GSobjIndexTag& tag = *tags[s.rng() % tags.size()];
    const int kind = static_cast<int>(s.rng() % 16);
    if (kind < 4) {
      const std::string name = s.Name();
      if (kind == 0) {
        s.table->BlankRecord();
        s.Set(name);
        s.table->Append();
        names.push_back(name);
      } else {
        const int32_t r = 1 + static_cast<int32_t>(s.rng() % names.size());
        s.table->GetRec(r);
        if (kind == 3) {
          if (s.rng() % 2 == 0) s.table->DeleteRecord();
          else s.table->SetLogical("FLAG", !s.table->GetLogical("FLAG"));
        } else {
          s.Set(name);
          names[static_cast<std::size_t>(r - 1)] = name;
        }
        s.table->PutRec(r);
      }
    } else if (kind < 11) {
      static constexpr int32_t kMoves[] = {-1, -1, -1, -2, -2, -3, -4};
      tag.KeyMove(kMoves[s.rng() % 7]);
    } else if (kind < 13) {
      GSobjIndexKeyData key;
      key.SetString(names[s.rng() % names.size()]);
      key.tag = -1;
      if (kind == 11) tag.KeyFind(key);
      else tag.KeyLookup(key);
    } else if (kind == 13) {
      tag.CacheRelease();
    } else if (kind == 14) {
      tag.CacheReset(s.rng() % 2 == 0 ? 1 : 2);
    } else {
      TgsVariant low, high;
      low.SetString("B");
      high.SetString("D");
      if (s.rng() % 2 == 0) tag.RangeSet(&low, true, &high, true, true);
      else tag.RangeSet(nullptr, true, nullptr, true, false);
    }
    const bool checkpoint = checkpoints() % 7 == 0;
    if (!checkpoint && !eager) continue;
    for (const GSobjIndexTag* t : tags) {
      const GSobjIndexKeyData& key = t->CurrentKey();
      if (checkpoint) seen->push_back(t->Name() + " " + std::to_string(key.tag) + " " + std::string(key.View()));
      if (key.tag == 0) continue;
      ASSERT_TRUE(key.tag >= 1 && key.tag <= static_cast<int32_t>(names.size())) << t->Name() << " " << what;
      ASSERT_EQ(std::string(key.View()), names[static_cast<std::size_t>(key.tag - 1)])
          << t->Name() << " on record " << key.tag << ", " << what;
    }
  }
  s.table->files.clear();
}

// A move leaves the current key's value owed by the entry it stands on. Whatever comes between
// the move and the question (writes that split, join or shift its page, kept pages dropped by a
// write, seeks on a path of their own, ranges, walks both ways), the value is the one it would
// have been, had it been taken at once.
TEST(IndexSweep, TheCurrentKeyOwedByAMoveIsTheValueTakenAtOnce) {
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared" : "exclusive");
    std::vector<std::string> lazy, eager;
    RunOwedValues(shared, false, &lazy);
    RunOwedValues(shared, true, &eager);
    ASSERT_EQ(lazy.size(), eager.size());
    for (std::size_t i = 0; i < lazy.size(); ++i) ASSERT_EQ(lazy[i], eager[i]) << "checkpoint value " << i;
  }
}

}  // namespace
}  // namespace engine
