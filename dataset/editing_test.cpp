// Editing through the data set on a copy of the catalogue: edits, appends, deletes and recalls as
// an independent reader sees them afterwards, and records held by another program.
#include <gtest/gtest.h>

#include <algorithm>

#include "dataset/davevad_data_set.h"
#include "engine/handler/db_handler.h"
#include "platform/os/child_process.h"
#include "platform/os/code_pages.h"
#include "testing/data_sets.h"

namespace {

using dataset::TDavevadDataSet;
using namespace dataset::testing;

std::string Utf8(const char* text) { return text; }

class EditingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = CopyCatalogue(dir_);
    Point(ds_, dir_, "base");
    ds_.Open();
  }
  db::TField& F(const char* name) { return ds_.FieldByName(name); }

  // The stored NAIM of record `recno`, trailing blanks dropped, as another handler reads it.
  std::string StoredName(int recno) {
    engine::GSO_dBHandler table(path_, "", false, true);
    table.GetRec(recno);
    std::string text = table.GetTextN(7);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return os::OemToAnsi(text);
  }

  TempDir dir_;
  std::string path_;
  TDavevadDataSet ds_;
};

TEST_F(EditingTest, EditsAppendsDeletesAndRecallsReadBackByAnIndependentReader) {
  ds_.SetRecNo(2);
  ds_.Edit();
  F("NAIM").SetAsString(W("Тормоза и сцепление"));
  F("CENA").SetAsFloat(12.5);
  ds_.Post();
  EXPECT_EQ(ds_.RecNo(), 2);

  ds_.Append();
  F("ID_STR").SetAsInteger(21);
  F("STR").SetAsBoolean(true);
  F("NAIM").SetAsString(W("Новый завод"));
  F("CENA").SetAsFloat(1.25);
  ds_.Post();
  EXPECT_EQ(ds_.RecNo(), 6846);

  ds_.SetRecNo(1);
  ds_.Delete();
  EXPECT_EQ(ds_.RecNo(), 2);

  ds_.SetUseDeleted(true);
  ds_.SetRecNo(26);  // part 17, deleted in the fixture
  ds_.RecallRecord();
  EXPECT_TRUE(HandlerHasItsOwnBuffer(ds_));
  ds_.Close();

  const std::vector<std::string> rows = ReadByDbfread(path_);
  ASSERT_EQ(rows.size(), 6846u);
  const auto live = std::count_if(rows.begin(), rows.end(), [](const std::string& r) { return r[0] == '0'; });
  EXPECT_EQ(live, 6844);
  // Record 1 is now deleted, so the first live row is record 2.
  EXPECT_EQ(rows[0], Utf8("0|1|1|0|False|True|False|Тормоза и сцепление|12.5"));
  // Logicals never set stay blank, which other readers take as no value.
  EXPECT_EQ(rows[live - 1], Utf8("0|21|0|0|True|None|None|Новый завод|1.25"));
  EXPECT_EQ(rows[live], Utf8("1|1|0|0|True|False|False|Автомаш|0.0"));
  EXPECT_EQ(rows[live + 1].substr(0, 2), "1|");
  EXPECT_NE(rows[live + 1].find(Utf8("Пыльник ШРУСа КМ-1531")), std::string::npos);
  // Recalled: record 26 is live again, between records 25 and 27.
  EXPECT_EQ(rows[24].rfind(Utf8("0|1|1|17|False|False|True|Колодки тормозные задние АМ-7855|"), 0), 0u) << rows[24];
}

TEST_F(EditingTest, AnEditStartsFromTheRecordAsStoredNow) {
  ds_.SetRecNo(2);
  // Another program renames the category after the data set read it.
  {
    engine::GSO_dBHandler other(path_, "", true, true);
    other.GetRec(2);
    other.SetTextN(7, os::AnsiToOem(W("Тормоза")));
    other.PutRec(2);
  }
  EXPECT_EQ(F("NAIM").AsString(), W("Тормозная система"));  // the buffer as read
  ds_.Edit();
  EXPECT_EQ(F("NAIM").AsString(), W("Тормоза"));
  F("CENA").SetAsFloat(7);
  ds_.Post();
  EXPECT_EQ(StoredName(2), W("Тормоза"));
}

TEST_F(EditingTest, ARecordHeldByAnotherProgramCannotBeEdited) {
  os::ChildProcess child([this](os::ChildProcess& self) {
    engine::GSO_dBHandler table(path_, "", true, true);
    table.GetRec(2);
    if (!table.LockRecord()) return 1;
    self.Send();
    self.Receive();  // holds the lock until the parent has tried
    return 0;
  });
  ASSERT_TRUE(child.Started());
  ASSERT_EQ(child.Receive(), 'y');
  ds_.SetRecNo(2);
  try {
    ds_.Edit();
    ADD_FAILURE() << "edited";
  } catch (const db::EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Record is locked by another user");
  }
  EXPECT_EQ(ds_.State(), db::dsBrowse);
  EXPECT_TRUE(HandlerHasItsOwnBuffer(ds_));
  EXPECT_EQ(F("NAIM").AsString(), W("Тормозная система"));
  child.Send();
  EXPECT_EQ(child.Wait(), 0);
  // Once the other program lets go, the edit goes through.
  ds_.Edit();
  F("NAIM").SetAsString(W("Тормоза"));
  ds_.Post();
  EXPECT_EQ(StoredName(2), W("Тормоза"));
}

TEST_F(EditingTest, CancelPostAndDeleteLetTheRecordGo) {
  // Whether another program could lock record `recno` now.
  const auto lockable = [this](int recno) {
    os::ChildProcess child([this, recno](os::ChildProcess&) {
      engine::GSO_dBHandler table(path_, "", true, true);
      table.GetRec(recno);
      return table.LockRecord() ? 0 : 1;
    });
    return child.Wait() == 0;
  };
  ds_.SetRecNo(2);
  ds_.Edit();
  EXPECT_FALSE(lockable(2));
  ds_.Cancel();
  EXPECT_TRUE(lockable(2));
  ds_.Edit();
  F("CENA").SetAsFloat(3);
  ds_.Post();
  EXPECT_TRUE(lockable(2));
  // A record deleted while it is being edited is let go too, and the next one can be edited.
  ds_.Edit();
  ds_.Delete();
  EXPECT_TRUE(lockable(2));
  ASSERT_EQ(ds_.RecNo(), 3);
  ds_.Edit();
  EXPECT_FALSE(lockable(3));
  ds_.Cancel();
  EXPECT_TRUE(lockable(3));
}

}  // namespace
