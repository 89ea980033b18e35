// The catalogue through the data set in the order of its index files: the list of files and how
// names are found, the order of every tag both ways, changing the order, the index definitions,
// and key ranges.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dataset/davevad_data_set.h"
#include "engine/files/engine_error.h"
#include "engine/handler/db_handler.h"
#include "engine/index/ntx_index.h"
#include "platform/db/data_link.h"
#include "platform/db/data_source.h"
#include "platform/rtl/cp1251_literal.h"
#include "testing/data_sets.h"
#include "testing/table_files.h"
#include "testing/handlers.h"

namespace {

using dataset::TDavevadDataSet;
using namespace dataset::testing;
using namespace rtl::literals;

// The catalogue's deleted records, which a data set hides.
const std::vector<int32_t> kDeleted = {26, 1278};

// The four files as a user lists them; base_kateg.ntx is spelt in upper case.
const std::vector<std::string> kAllFiles = {"base_naim.ntx", "BASE_KATEG.NTX", "base_parts.ntx", "base_idx.cdx"};

struct TagOrder {
  const char* tag;
  const char* dump;  // testdata/<dump>
};

// Three NTX files give one tag each and base_idx.cdx gives five, which makes the 8 that
// GetIndexTagCount must return once kAllFiles is open.
const TagOrder kTags[] = {
    {"BASE_NAIM", "base_naim.ntx.keys"},   {"BASE_KATEG", "base_kateg.ntx.keys"},
    {"BASE_PARTS", "base_parts.ntx.keys"}, {"NAIM", "base_idx.cdx.NAIM.keys"},
    {"ID_STR", "base_idx.cdx.ID_STR.keys"}, {"ID_KATEG", "base_idx.cdx.ID_KATEG.keys"},
    {"CENAD", "base_idx.cdx.CENAD.keys"},   {"MAKERS", "base_idx.cdx.MAKERS.keys"},
};

// Collects record numbers from Last down to Bof and then turns the list round, so it compares
// directly with a forward walk: a visit of 7, 4, 9 is returned as 9, 4, 7.
std::vector<int32_t> WalkBackward(TDavevadDataSet& ds) {
  std::vector<int32_t> records;
  for (ds.Last(); !ds.Bof(); ds.Prior()) records.push_back(ds.RecNo());
  return {records.rbegin(), records.rend()};
}

// Exposes the set-key question of the framework.
class IndexedDataSet : public TDavevadDataSet {
 public:
  using TDavevadDataSet::GetIsIndexField;
};

// Gives each test a fresh folder with the catalogue and its four index files. SetUp leaves the
// data set closed, because some tests set the list or the tag before the open.
class IndexedCatalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    CopyCatalogue(dir_);
    CopyFixture(dir_, "base_naim.ntx", "base_naim.ntx");
    // Copied in lower case while kAllFiles spells it in upper case, so opening all the files also
    // shows that names are matched ignoring case.
    CopyFixture(dir_, "base_kateg.ntx", "base_kateg.ntx");
    CopyFixture(dir_, "base_parts.ntx", "base_parts.ntx");
    CopyFixture(dir_, "base_idx.cdx", "base_idx.cdx");
    Point(ds_, dir_, "base");
  }
  std::string InFolder(const std::string& name) const { return dir_.path() + "/" + name; }
  void OpenWithAllFiles() {
    ds_.SetIndexFiles(kAllFiles);
    ds_.Open();
  }

  // Declared before ds_, so it is destroyed after it and the folder object outlives the data set
  // that has files open there.
  TempDir dir_;
  IndexedDataSet ds_;
};

TEST_F(IndexedCatalogue, EveryTagGivesItsRecordedOrderBothWays) {
  OpenWithAllFiles();
  ASSERT_EQ(ds_.GetIndexTagCount(), 8);
  for (const TagOrder& t : kTags) {
    SCOPED_TRACE(t.tag);
    ds_.SetIndexName(t.tag);
    const std::vector<int32_t> want = KeyDumpOrder(t.dump, kDeleted);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(WalkForward(ds_), want);
    EXPECT_EQ(WalkBackward(ds_), want);
    EXPECT_TRUE(HandlerHasItsOwnBuffer(ds_));
  }
}

TEST_F(IndexedCatalogue, MissingFilesAreNamedInFull) {
  std::filesystem::copy_file(InFolder("base_naim.ntx"), InFolder("dup.ntx"));
  // Differs from dup.ntx in case alone, so the test needs a file system that keeps such names
  // apart; elsewhere this copy throws because its target exists.
  std::filesystem::copy_file(InFolder("base_naim.ntx"), InFolder("DUP.NTX"));
  struct Case {
    const char* listed;
    const char* reported;  // in the table's folder
  };
  const Case cases[] = {
      {"base_naim", "base_naim.NDX"},  // no extension: an NDX file, which is not there
      {"nosuch.ntx", "nosuch.ntx"},
      {"Dup.ntx", "Dup.ntx"},  // two entries match ignoring case, so neither is taken
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listed);
    ds_.SetIndexFiles({c.listed});  // closed: checked when the data set opens
    try {
      ds_.Open();
      ADD_FAILURE() << "opened";
    } catch (const db::EDatabaseError& e) {
      // The directory is joined to the name with nothing between them, so GetTableDirectory has to
      // end with a separator.
      EXPECT_EQ(e.Message(), "Cannot find file " + ds_.GetTableDirectory() + c.reported);
    }
    EXPECT_FALSE(ds_.Active());
    EXPECT_EQ(ds_.TableObject(), nullptr);
  }
}

TEST_F(IndexedCatalogue, ANameWithAFolderIsTakenFromThere) {
  std::filesystem::create_directory(InFolder("idx"));
  // Moves the file rather than copying it, so nothing in the table's folder can answer for it. The
  // new spelling also makes the lookup in the named folder ignore case.
  std::filesystem::rename(InFolder("base_parts.ntx"), InFolder("idx/Base_Parts.ntx"));
  ds_.SetIndexFiles({InFolder("idx/base_parts.ntx")});
  ds_.SetIndexName("BASE_PARTS");
  ds_.Open();
  EXPECT_EQ(ds_.GetIndexTagCount(), 1);
  EXPECT_EQ(WalkForward(ds_), KeyDumpOrder("base_parts.ntx.keys", kDeleted));
}

TEST_F(IndexedCatalogue, AFileThatCannotBeOpenedIsTheHandlersErrorOrErrorGetting) {
  engine::testing::WriteFile(InFolder("bad.ntx"), std::string(1024, 'x'));
  // The file bad.ntx exists, so the name is found and the refusal comes from the engine as
  // EDavevadError. One bad entry must leave the data set closed, not open with the rest.
  ds_.SetIndexFiles({"base_naim.ntx", "bad.ntx"});
  EXPECT_THROW(ds_.Open(), engine::EDavevadError);
  EXPECT_FALSE(ds_.Active());
  // A file of no index kind, with an error procedure that returns: the data set reports it.
  std::filesystem::copy_file(InFolder("base_naim.ntx"), InFolder("base_naim.idx"));
  ds_.SetIndexFiles({"base_naim.ntx", "base_naim.idx"});
  engine::testing::ReportsRecorded recorded;
  try {
    ds_.Open();
    ADD_FAILURE() << "opened";
  } catch (const db::EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Error getting " + ds_.GetTableDirectory() + "base_naim.idx");
  }
  ASSERT_EQ(engine::testing::Reports().size(), 1u);
  EXPECT_EQ(engine::testing::Reports()[0].code, 2);
  EXPECT_FALSE(ds_.Active());
}

TEST(IndexFileNames, ANameWithoutAnExtensionOpensItsNdxFile) {
  TempDir dir;
  CopyFixture(dir, "x03_sample.dbf", "x03_sample.dbf");
  CopyFixture(dir, "x03_name.ndx", "x03_name.ndx");
  TDavevadDataSet ds;
  Point(ds, dir, "x03_sample");
  // The name becomes x03_name.NDX, which matches x03_name.ndx on disk because case is ignored.
  ds.SetIndexFiles({"x03_name"});
  ds.Open();
  ASSERT_EQ(ds.GetIndexTagCount(), 1);
  ds.SetIndexName(ds.GetIndexTagName(1));
  EXPECT_EQ(WalkForward(ds), KeyDumpOrder("x03_name.ndx.keys", {3, 8, 15, 22}));
}

TEST_F(IndexedCatalogue, EmptyIndexNameReturnsToFileOrderOnTheSameRecord) {
  OpenWithAllFiles();
  ds_.SetIndexName("BASE_NAIM");
  const std::vector<int32_t> byName = KeyDumpOrder("base_naim.ntx.keys", kDeleted);
  ds_.First();
  ds_.MoveBy(500);
  const int32_t record = ds_.RecNo();
  ASSERT_EQ(record, byName[500]);
  ds_.SetIndexName("");
  EXPECT_EQ(ds_.RecNo(), record);
  ds_.Next();
  // The next live record in file order. From 25 the sum 26 is a deleted record, so 27 is expected;
  // from 1277 it is 1279; from any other record it is the next number.
  EXPECT_EQ(ds_.RecNo(), record + 1 == 26 || record + 1 == 1278 ? record + 2 : record + 1);
  ds_.SetIndexName("BASE_NAIM");
  EXPECT_EQ(ds_.RecNo(), record + 1 == 26 || record + 1 == 1278 ? record + 2 : record + 1);
  ds_.Prior();
  EXPECT_EQ(ds_.IndexName(), "BASE_NAIM");
}

TEST_F(IndexedCatalogue, AnUnknownTagIsRefusedAndTheOrderStays) {
  OpenWithAllFiles();
  ds_.SetIndexName("BASE_NAIM");
  const std::vector<int32_t> byName = KeyDumpOrder("base_naim.ntx.keys", kDeleted);
  ds_.First();
  ds_.MoveBy(10);
  try {
    ds_.SetIndexName("NOSUCH");
    ADD_FAILURE() << "selected";
  } catch (const engine::EDavevadError& e) {
    EXPECT_EQ(e.Message(), "Cannot find index tag NOSUCH");
  }
  EXPECT_EQ(ds_.IndexName(), "BASE_NAIM");
  EXPECT_EQ(ds_.RecNo(), byName[10]);
  // The name and the record alone could be right while the order was lost; a step to byName[11]
  // shows that the order itself is still in force.
  ds_.Next();
  EXPECT_EQ(ds_.RecNo(), byName[11]);
}

TEST_F(IndexedCatalogue, IndexDefinitionsAndIndexFieldsFollowTheTags) {
  OpenWithAllFiles();
  db::TIndexDefs& defs = ds_.IndexDefs();
  ASSERT_EQ(defs.Count(), 8);
  EXPECT_TRUE(defs.Updated);
  struct Def {
    const char* tag;
    const char* fields;
    bool expression;
  };
  // A key that is a bare field is listed by that field with expression false, as CENAD on CENA. A
  // key with a function is listed as its whole text with expression true, as UPPER(NAIM).
  const Def want[] = {
      {"BASE_NAIM", "NAIM", false},
      {"BASE_KATEG", "ID_KATEG", false},
      {"BASE_PARTS", "STR(ID_KATEG,7)+NAIM", true},
      {"NAIM", "NAIM", false},
      {"CENAD", "CENA", false},
      {"MAKERS", "UPPER(NAIM)", true},
  };
  for (const Def& w : want) {
    SCOPED_TRACE(w.tag);
    const db::TIndexDef* def = defs.Find(w.tag);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->Fields, w.fields);
    EXPECT_EQ(def->Options.expression, w.expression);
  }
  // Tag numbers run from 1 and definitions from 0, so tag 1 is defs[0] and tag 8 is defs[7]. Just
  // outside, at 9 and 0, the getters below return an empty string.
  for (int32_t n = 1; n <= 8; ++n) EXPECT_EQ(ds_.GetIndexTagName(n), defs[n - 1].Name);
  EXPECT_EQ(ds_.GetIndexTagName(9), "");
  EXPECT_EQ(ds_.GetIndexTagExpression(0), "");

  struct IndexField {
    const char* tag;
    const char* field;
    bool indexed;
  };
  // With no tag selected no field counts as indexed. Otherwise the field has to occur in the key,
  // even inside a function: NAIM counts for UPPER(NAIM), while DETALI does not for
  // STR(ID_KATEG,7)+NAIM.
  const IndexField fields[] = {
      {"", "NAIM", false},          {"NAIM", "NAIM", true},          {"NAIM", "CENA", false},
      {"MAKERS", "NAIM", true},     {"MAKERS", "STR", false},        {"BASE_PARTS", "ID_KATEG", true},
      {"BASE_PARTS", "NAIM", true}, {"BASE_PARTS", "DETALI", false}, {"CENAD", "CENA", true},
  };
  for (const IndexField& f : fields) {
    SCOPED_TRACE(std::string(f.tag) + " " + f.field);
    ds_.SetIndexName(f.tag);
    EXPECT_EQ(ds_.GetIsIndexField(ds_.FieldByName(f.field)), f.indexed);
  }
}

TEST_F(IndexedCatalogue, AKeyOfPlainFieldsListsThemApart) {
  {
    // The inner block destroys the index file object and then the table, in reverse order of
    // declaration, before the data set opens the same files.
    engine::GSO_dBHandler table(InFolder("base.dbf"), "", true, false);
    engine::GSobjNTXFile file(&table, InFolder("sums.ntx"), true, false, true, true);
    // Both + and - join plain fields here, so the key is no expression to the definitions: its
    // three fields come back separated by semicolons, unlike STR(ID_KATEG,7)+NAIM, which stays
    // whole because of its function.
    ASSERT_TRUE(file.TagAdd("SUMS", "ID_STR + ID_KATEG - ID_DETALI", "", true, false));
  }
  ds_.SetIndexFiles({"sums.ntx"});
  ds_.Open();
  ASSERT_EQ(ds_.IndexDefs().Count(), 1);
  EXPECT_EQ(ds_.IndexDefs()[0].Fields, "ID_STR;ID_KATEG;ID_DETALI");
  EXPECT_FALSE(ds_.IndexDefs()[0].Options.expression);
}

TEST_F(IndexedCatalogue, TagsOfAClosedDataSetAreRefused) {
  EXPECT_THROW(ds_.GetIndexTagCount(), db::EDatabaseError);
  EXPECT_THROW(ds_.GetIndexTagName(1), db::EDatabaseError);
  EXPECT_THROW(ds_.ApplyRange("a", "b"), db::EDatabaseError);
}

TEST_F(IndexedCatalogue, AFileListedTwiceIsRefusedWhenTheListChangesAndPassedOverAtOpen) {
  ds_.Open();
  try {
    // The throw does not undo the assignment: after the Close below, the open works from this same
    // list, skips the second entry and ends with one tag.
    ds_.SetIndexFiles({"base_naim.ntx", "base_naim.ntx"});
    ADD_FAILURE() << "taken";
  } catch (const db::EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Index file " + ds_.GetTableDirectory() + "base_naim.ntx already open");
  }
  ds_.Close();
  ds_.SetIndexName("BASE_NAIM");
  ds_.Open();
  EXPECT_EQ(ds_.GetIndexTagCount(), 1);
  EXPECT_EQ(WalkForward(ds_), KeyDumpOrder("base_naim.ntx.keys", kDeleted));
}

TEST_F(IndexedCatalogue, ANewListOnAnOpenDataSetShowsItsOrderFromTheFirstRecord) {
  ds_.SetIndexName("BASE_KATEG");  // no index file yet: not looked for
  ds_.Open();
  ds_.MoveBy(40);
  ds_.SetIndexFiles(kAllFiles);
  EXPECT_EQ(ds_.RecNo(), KeyDumpOrder("base_kateg.ntx.keys", kDeleted)[0]);
  EXPECT_EQ(WalkForward(ds_), KeyDumpOrder("base_kateg.ntx.keys", kDeleted));
  // An empty list drops the order together with its files: the tag name, the tags and the
  // definitions all go.
  ds_.SetIndexFiles({});
  EXPECT_EQ(ds_.IndexName(), "");
  EXPECT_EQ(ds_.GetIndexTagCount(), 0);
  EXPECT_EQ(ds_.IndexDefs().Count(), 0);
}

TEST_F(IndexedCatalogue, AnotherTableNameClearsTheListAndTheTagName) {
  std::filesystem::copy_file(InFolder("base.dbf"), InFolder("other.dbf"));
  ds_.SetIndexFiles(kAllFiles);
  ds_.SetIndexName("BASE_NAIM");
  ds_.SetTableName(ds_.TableName());  // the same name keeps both
  EXPECT_EQ(ds_.IndexFiles(), kAllFiles);
  ds_.SetTableName("other");
  EXPECT_TRUE(ds_.IndexFiles().empty());
  EXPECT_EQ(ds_.IndexName(), "");
  ds_.Open();
  EXPECT_EQ(ds_.TableObject()->MasterTag(), nullptr);
  EXPECT_EQ(ds_.RecNo(), 1);
  ds_.Close();
  // A name whose table is not there still clears them.
  ds_.SetIndexFiles(kAllFiles);
  ds_.SetIndexName("BASE_NAIM");
  ds_.SetTableName("nosuch");
  EXPECT_TRUE(ds_.IndexFiles().empty());
  EXPECT_EQ(ds_.IndexName(), "");
  EXPECT_FALSE(ds_.Active());
}

TEST_F(IndexedCatalogue, RangeKeysUseTheirFirst255Characters) {
  OpenWithAllFiles();
  ds_.SetIndexName("BASE_NAIM");
  // Record 51 is part 42, whose name fills all 100 characters.
  ds_.SetRecNo(51);
  const std::string name = ds_.FieldByName("NAIM").AsString();
  // The padding depends on this length: 100 characters of name and 155 blanks make 255, and the
  // three letters after them would be 256 to 258.
  ASSERT_EQ(name.size(), 100u);
  // Blanks up to character 255, then text that only an uncut key would compare.
  const std::string key = name + std::string(155, ' ') + std::string("яяя"_w);
  // Both bounds are the same key, which asks for exactly the records of that name; were the extra
  // letters compared, record 51 would fall below the lower bound.
  ds_.ApplyRange(key, key);
  EXPECT_EQ(WalkForward(ds_), std::vector<int32_t>{51});
  ds_.ApplyRange("", "");
  EXPECT_EQ(WalkForward(ds_).size(), 6843u);
}

TEST_F(IndexedCatalogue, ApplyRangeExAlwaysGoesToTheFirstRecordOfTheRange) {
  OpenWithAllFiles();
  ds_.SetIndexName("BASE_NAIM");
  const std::string low = W("Б"), high = W("В");
  ds_.ApplyRange(low, high);
  const std::vector<int32_t> range = WalkForward(ds_);
  ASSERT_GT(range.size(), 10u);
  for (int32_t r : range) {
    ds_.SetRecNo(r);
    const std::string name = ds_.FieldByName("NAIM").AsString();
    // The upper bound is inclusive but compared as whole text: Болт lies inside, В alone would
    // too, and Винт lies above В and must not appear.
    EXPECT_TRUE(name >= low && name <= high) << r;
  }
  ds_.First();
  ds_.MoveBy(5);
  ds_.ApplyRange(low, high);  // the same range: no move
  EXPECT_EQ(ds_.RecNo(), range[5]);
  // The same bounds as before, where ApplyRange left the sixth record current; this call must go
  // back to range[0] although nothing in the range changes.
  ds_.ApplyRangeEx(low, high, true, true, false);
  EXPECT_EQ(ds_.RecNo(), range[0]);
  EXPECT_EQ(WalkForward(ds_), range);
}

}  // namespace
