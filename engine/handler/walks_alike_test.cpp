// A handler that may take a walk's shortcuts and one that watches every read (and so takes every
// move through GetRec's general loop, with all of a read's notices) are driven alike over two
// copies of one table and its index files. After every operation both must show the same: the
// record, the old record, the changed flags, the end flags, OutOfView, Found, the master tag's
// current key and the records offered to the acceptance hook.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/files/engine_error.h"
#include "engine/handler/db_handler.h"
#include "engine/index/cdx_index.h"
#include "engine/index/index_tag.h"
#include "engine/index/mdx_index.h"
#include "engine/index/ndx_index.h"
#include "engine/index/ntx_index.h"
#include "testing/handlers.h"
#include "testing/records.h"

namespace engine {
namespace {

using testing::HookedHandler;
using testing::InDir;
using testing::NewIndexFile;
using testing::TempDir;
using testing::TestRecord;

// What a reader of the handler can see after an operation.
// After a write the end flags are left open (no caller reads them before its next move). Asking
// for the old record or the changed flags may settle what a shortcut leaves owed, so they are
// looked at only when `deep`.
std::string Seen(HookedHandler& t, const std::string& error, bool wrote, bool deep) {
  const auto bytes = [&](const char* p) { return p != nullptr ? std::string(p, static_cast<std::size_t>(t.RecordLength())) : std::string("-"); };
  std::string out = "record " + std::to_string(t.RecordNumber()) + " of " + std::to_string(t.RecordCount());
  out += t.AtEOF && !wrote ? " eof" : "";
  out += t.AtBOF && !wrote ? " bof" : "";
  out += t.OutOfView() ? " out" : "";
  out += t.Found() ? " found" : "";
  out += t.RecordChanged ? " changed" : "";
  out += " asked " + std::to_string(t.asked) + " error " + std::to_string(t.LastError()) + " " + error;
  out += "\nview " + bytes(t.RecordView());
  if (deep) {
    out += "\nold  " + bytes(t.OldRecord());
    out += "\nflags " + std::string(t.ChangedFields(), static_cast<std::size_t>(t.FieldCount()) + 1);
  }
  if (GSobjIndexTag* tag = t.MasterTag()) {
    const GSobjIndexKeyData& key = tag->CurrentKey();
    // The value beside no record is no key.
    out += "\ntag " + tag->Name() + " key " + std::to_string(wrote ? 0 : key.tag) + " " + (key.tag != 0 && !wrote ? std::string(key.View()) : "");
  }
  return out;
}

struct TagDef {
  const char* file;
  const char* tag;
  const char* key;
  const char* for_text;
  bool ascending;
};

const TagDef kTags[] = {
    {"n_name.ntx", "N_NAME", "NAME", "", true},      {"d_name.ntx", "D_NAME", "NAME", "", false},
    {"q_qty.ndx", "Q_QTY", "QTY", "", true},        {"m.mdx", "MNAME", "NAME", "", true},
    {"m.mdx", "MFLAG", "NAME", "FLAG", true},   {"c.cdx", "CNAME", "NAME", "", true},
    {"c.cdx", "CDESC", "NAME", "", false},      {"c.cdx", "CFLAG", "UPPER(NAME)", "FLAG", true},
};

void RunAlike(bool with_hook, bool exclusive, uint32_t seed) {
  TempDir dir;
  std::mt19937 rng(seed);
  // Few distinct names, so that runs of equal keys span leaves.
  const auto name = [&] { return std::string(1, "ABCDEFGH"[rng() % 8]) + std::to_string(rng() % 12); };
  std::vector<TestRecord> records;
  for (int i = 0; i < 600; ++i) {
    records.push_back({{name(), std::to_string(rng() % 300), rng() % 3 == 0 ? "F" : "T"}, rng() % 9 == 0});
  }
  const std::vector<testing::FieldSpec> fields = {{"NAME", 'C', 14}, {"QTY", 'N', 6}, {"FLAG", 'L', 1}};
  std::string folders[2] = {InDir(dir, "a"), InDir(dir, "b")};
  std::filesystem::create_directory(folders[0]);
  testing::WriteTable(folders[0] + "/t.dbf", fields, records);
  {
    GSO_dBHandler table(folders[0] + "/t.dbf", "", true, false);
    std::vector<std::unique_ptr<GSobjIndexFile>> files;
    std::vector<std::string> made;
    for (const TagDef& t : kTags) {
      if (made.empty() || made.back() != t.file) {
        files.push_back(NewIndexFile(&table, folders[0] + "/" + t.file));
        made.push_back(t.file);
      }
      ASSERT_TRUE(files.back()->TagAdd(t.tag, t.key, t.for_text, t.ascending, false)) << t.tag;
    }
  }
  std::filesystem::copy(folders[0], folders[1]);
  HookedHandler plain(folders[0] + "/t.dbf", "", true, !exclusive);
  HookedHandler watched(folders[1] + "/t.dbf", "", true, !exclusive);
  watched.watch_reads = true;
  HookedHandler* both[2] = {&plain, &watched};
  for (HookedHandler* t : both) {
    if (with_hook) t->hook = [](HookedHandler& h) { return h.GetText("QTY").back() != '7'; };
    ASSERT_EQ(t->OpenIndexList("n_name.ntx d_name.ntx q_qty.ndx m.mdx c.cdx", "N_NAME"), 0);
  }
  std::vector<char> lent[2] = {std::vector<char>(1024), std::vector<char>(1024)};
  std::string what, before;  // the operation, and those before it
  for (int op = 0; op < 2500; ++op) {
    const uint32_t pick = rng() % 100;
    const int32_t number = static_cast<int32_t>(1 + rng() % static_cast<uint32_t>(plain.RecordCount() + 1));
    const TagDef& tag = kTags[rng() % std::size(kTags)];
    const std::string new_name = name(), new_qty = std::to_string(rng() % 300);
    const int32_t skip = static_cast<int32_t>(rng() % 11) - 5;
    const bool flag = rng() % 2 == 0;
    std::string errors[2];
    before = before.size() > 300 ? before.substr(before.size() - 300) : before;
    for (int k = 0; k < 2; ++k) {
      HookedHandler& t = *both[k];
      try {
        if (pick < 35) {
          what = "next";
          t.GetRec(kNextRecord);
        } else if (pick < 55) {
          what = "prior";
          t.GetRec(kPriorRecord);
        } else if (pick < 58) {
          what = "first";
          t.GetRec(kFirstRecord);
        } else if (pick < 61) {
          what = "last";
          t.GetRec(kLastRecord);
        } else if (pick < 63) {
          what = "same";
          t.GetRec(kSameRecord);
        } else if (pick < 66) {
          what = "read " + std::to_string(number);
          t.GetRec(number);
        } else if (pick < 70) {
          what = "skip " + std::to_string(skip);
          t.Skip(skip);
        } else if (pick < 74) {
          what = "find " + new_name.substr(0, flag ? 1 : 2) + (flag ? " exact" : "");
          t.ExactMatch = flag;
          t.Find(new_name.substr(0, flag ? 1 : 2));
        } else if (pick < 80) {
          what = "rewrite " + std::to_string(t.RecordNumber()) + " as " + new_name;
          if (t.RecordNumber() >= 1 && !t.AtEOF && !t.AtBOF) {
            t.SetText("NAME", new_name);
            t.SetText("QTY", new_qty);
            t.SetText("FLAG", flag ? "T" : "F");
            t.PutRec(t.RecordNumber());
          }
        } else if (pick < 82) {
          what = "append " + new_name;
          t.SetText("NAME", new_name);
          t.Append();
        } else if (pick < 84) {
          what = flag ? "delete" : "undelete";
          if (t.RecordNumber() >= 1) flag ? t.DeleteRecord() : t.UndeleteRecord();
        } else if (pick < 88) {
          what = "store " + new_name;  // a store that the next move drops
          t.SetText("NAME", new_name);
        } else if (pick < 91) {
          what = std::string("master ") + tag.tag + (flag ? " keep" : "");
          t.SetMasterTag(tag.tag, flag);
        } else if (pick < 92) {
          what = "file order";
          t.SetMasterTag("", flag);
        } else if (pick < 94) {
          what = "range " + new_name.substr(0, 1);
          if (t.MasterTag() != nullptr && t.MasterTag()->Name().find("QTY") == std::string::npos)
            t.SetRange(new_name.substr(0, 1), new_name.substr(0, 1) == "A" ? "" : "F", true, true, flag);
        } else if (pick < 95) {
          what = "no range";
          t.ClearRange();
        } else if (pick < 96) {
          what = flag ? "hide deleted" : "show deleted";
          t.UseDeleted = !flag;
        } else if (pick < 97) {
          what = flag ? "filter on" : "filter off";
          t.SetFilterActive(flag);
          if (flag) t.SetFilterExpression("FLAG", false, true);
        } else if (pick < 98) {
          what = flag ? "lend a buffer" : "own buffer";
          t.SetCurrentRecord(flag ? lent[k].data() : nullptr);
          if (flag) t.GetRec(kSameRecord);
        } else {
          what = "flush";
          t.Flush();
        }
      } catch (const EDavevadError& e) {
        errors[k] = e.what();
      }
    }
    before += " / " + what;
    const bool wrote = false, deep = rng() % 6 == 0;
    ASSERT_EQ(Seen(plain, errors[0], wrote, deep), Seen(watched, errors[1], wrote, deep)) << "op " << op << ": " << before;
    // A move that reads a record leaves it unchanged: its old copy equal, no flag set.
    if (deep && pick < 74 && !plain.AtEOF && !plain.AtBOF && errors[0].empty()) {
      const auto length = static_cast<std::size_t>(plain.RecordLength());
      ASSERT_EQ(std::string(plain.OldRecord(), length), std::string(plain.RecordView(), length)) << "op " << op << ": " << what;
      ASSERT_EQ(std::string(plain.ChangedFields(), static_cast<std::size_t>(plain.FieldCount()) + 1),
                std::string(static_cast<std::size_t>(plain.FieldCount()) + 1, '\0'))
          << "op " << op << ": " << what;
      ASSERT_FALSE(plain.RecordChanged) << "op " << op << ": " << what;
    }
  }
}

TEST(WalksAlike, AHandlerThatMayShortenItsMovesSeesWhatOneThatWatchesReadsSees) {
  struct Case {
    bool hook;
    bool exclusive;
    uint32_t seed;
  };
  for (const Case& c : {Case{false, true, 11}, Case{true, true, 12}, Case{false, true, 13}, Case{true, false, 14}}) {
    SCOPED_TRACE(std::string(c.hook ? "hook" : "no hook") + (c.exclusive ? " exclusive" : " shared") + " seed " +
                 std::to_string(c.seed));
    RunAlike(c.hook, c.exclusive, c.seed);
  }
}

// A walk resumed after whatever else stands the tag somewhere (a seek of a key or a prefix, a
// look-up in the master tag or another, a record read by number, a skip, a range set or cleared)
// meets the tag's order from where that left it, both ways, in every format and direction. Keys
// are unique, so the order is one; the tag has several levels.
TEST(WalksAlike, AWalkResumedAfterASeekALookupOrAReadMeetsTheOrder) {
  for (const char* kind : {"ntx", "ndx", "mdx", "cdx"}) {
    for (const bool ascending : {true, false}) {
      if (!ascending && kind == std::string("ndx")) continue;  // the format has no falling order
      SCOPED_TRACE(std::string(kind) + (ascending ? " ascending" : " descending"));
      TempDir dir;
      std::mt19937 rng(ascending ? 41 : 42);
      std::vector<std::string> names;
      for (int32_t i = 0; i < 1500; ++i) {
        const std::string digits = std::to_string(i * 7);
        names.push_back("K" + std::string(5 - digits.size(), '0') + digits);
      }
      std::shuffle(names.begin(), names.end(), rng);
      std::vector<TestRecord> records;
      for (const std::string& n : names) records.push_back({{n, n}});
      testing::WriteTable(InDir(dir, "t.dbf"), {{"NAME", 'C', 30}, {"OTHER", 'C', 8}}, records);
      const std::string file = std::string("n.") + kind, other = std::string("o.") + kind;
      {
        GSO_dBHandler table(InDir(dir, "t.dbf"), "", true, false);
        ASSERT_TRUE(NewIndexFile(&table, InDir(dir, file))->TagAdd("N", "NAME", "", ascending, false));
        ASSERT_TRUE(NewIndexFile(&table, InDir(dir, other))->TagAdd("O", "OTHER", "", true, false));
      }
      // Exclusive (kept pages, a standing path, trusted steps) and shared (every page read).
      for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared" : "exclusive");
        GSO_dBHandler table(InDir(dir, "t.dbf"), "", true, shared);
        ASSERT_EQ(table.OpenIndexList(file + " " + other, "N"), 0);
        std::vector<int32_t> order;
        for (int32_t r = 1; r <= static_cast<int32_t>(names.size()); ++r) order.push_back(r);
        std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
          const std::string& x = names[static_cast<std::size_t>(a - 1)];
          const std::string& y = names[static_cast<std::size_t>(b - 1)];
          return ascending ? x < y : x > y;
        });
        const auto count = static_cast<int32_t>(order.size());
        // Where the tag stands in `order` (first and last of a range), -1 / count off its ends.
        int32_t at = 0, low = 0, high = count - 1;
        table.GetRec(kFirstRecord);
        std::string what, before;
        for (int32_t op = 0; op < 3000; ++op) {
          before = before.size() > 200 ? before.substr(before.size() - 200) : before;
          const uint32_t pick = rng() % 100;
          bool ran_off = false;
          const int32_t some = static_cast<int32_t>(rng() % static_cast<uint32_t>(count));
          const std::string& key = names[static_cast<std::size_t>(order[static_cast<std::size_t>(some)] - 1)];
          if (pick < 4) {
            what = "find " + key;
            table.ExactMatch = true;
            ASSERT_EQ(table.Find(key), some >= low && some <= high) << what;
            at = some >= low && some <= high ? some : high;  // not found: the last, at EOF
            ran_off = !table.Found();
          } else if (pick < 7) {
            // A prefix finds the first key of the tag that begins with it, and that one only
            // within the range.
            const std::string prefix = key.substr(0, 4);
            what = "find prefix " + prefix;
            table.ExactMatch = false;
            int32_t first = -1;
            for (int32_t i = 0; i < count && first < 0; ++i)
              if (names[static_cast<std::size_t>(order[static_cast<std::size_t>(i)] - 1)].compare(0, 4, prefix) == 0)
                first = i;
            if (!ascending) continue;  // a descending tag's seek of a prefix is its own question
            const bool found = first >= low && first <= high;
            ASSERT_EQ(table.Find(prefix), found) << what;
            at = found ? first : high;
            ran_off = !found;
          } else if (pick < 11) {
            what = "look up " + key;
            const int32_t in_master = table.FindInTag("N", key), in_other = table.FindInTag("O", key);
            // The master tag's range holds for its look-ups too.
            ASSERT_EQ(in_master, some >= low && some <= high ? order[static_cast<std::size_t>(some)] : 0) << what;
            ASSERT_EQ(in_other, order[static_cast<std::size_t>(some)]) << what;
            continue;  // nothing moved
          } else if (pick < 15) {
            what = "read " + std::to_string(order[static_cast<std::size_t>(some)]);
            table.GetRec(order[static_cast<std::size_t>(some)]);
            if (some < low || some > high) {
              // The walk from outside the range is the range's own question: back inside.
              ASSERT_TRUE(table.OutOfView()) << what;
              table.GetRec(order[static_cast<std::size_t>(at)]);
            } else {
              at = some;
            }
          } else if (pick < 19) {
            const auto n = static_cast<int32_t>(rng() % 21) - 10;
            what = "skip " + std::to_string(n);
            if (at < low || at > high) continue;
            table.Skip(n);
            // A skip that runs off stands on the end it reached, with that end's flag.
            ran_off = at + n < low || at + n > high;
            if (ran_off) {
              ASSERT_TRUE(n > 0 ? table.AtEOF : table.AtBOF) << what << " op " << op;
            }
            at = std::clamp(at + n, low, high);
          } else if (pick < 21 && ascending) {
            // (How a falling tag's bounds read differs by format: the ranges stay on rising ones.)
            const int32_t other_end = static_cast<int32_t>(rng() % static_cast<uint32_t>(count));
            low = std::min(some, other_end);
            high = std::max(some, other_end);
            const std::string& a = names[static_cast<std::size_t>(order[static_cast<std::size_t>(low)] - 1)];
            const std::string& b = names[static_cast<std::size_t>(order[static_cast<std::size_t>(high)] - 1)];
            what = "range " + a + " " + b;
            table.SetRange(a, b, true, true, false);
            at = low;
          } else if (pick < 22) {
            what = "no range";
            table.ClearRange();
            low = 0;
            high = count - 1;
            table.GetRec(kLastRecord);
            at = high;
          } else {
            const bool forward = pick < 61;
            what = forward ? "next" : "prior";
            if (at < low || at > high) continue;
            table.GetRec(forward ? kNextRecord : kPriorRecord);
            at += forward ? 1 : -1;
            if (at < low || at > high) {
              ASSERT_TRUE(forward ? table.AtEOF : table.AtBOF) << what << " op " << op;
              table.GetRec(forward ? kLastRecord : kFirstRecord);
              at = forward ? high : low;
            }
          }
          if (ran_off)
            ASSERT_TRUE(table.AtEOF || table.AtBOF) << what << " op " << op;
          else
            ASSERT_FALSE(table.AtEOF || table.AtBOF) << what << " op " << op;
          const int32_t want = order[static_cast<std::size_t>(at)];
          before += " / " + what;
          ASSERT_EQ(table.RecordNumber(), want)
              << before << " op " << op << " at " << at << " of " << low << "-" << high << " got place "
              << (std::find(order.begin(), order.end(), table.RecordNumber()) - order.begin());
          const std::string got = table.GetText("NAME");
          ASSERT_EQ(got.substr(0, got.find_last_not_of(' ') + 1), names[static_cast<std::size_t>(want - 1)])
              << what << " op " << op;
          ASSERT_EQ(table.MasterTag()->CurrentKey().tag, want) << what << " op " << op;
        }
      }
    }
  }
}

}  // namespace
}  // namespace engine
