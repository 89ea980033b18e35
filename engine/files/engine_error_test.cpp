/*
 * Checks the exact message texts, the order of the error list, the replacement of the error
 * procedure, and some message and constant values. Messages are compared both as raised through
 * `RaiseEngineError` and as built directly, so the two paths must agree. The raising checks rely
 * on the default procedure being installed.
 */
#include "engine/files/engine_error.h"

#include <gtest/gtest.h>

#include "engine/files/constants.h"
#include "engine/files/engine_exceptions.h"
#include "engine/files/messages.h"

namespace {

using engine::EngineErrorMessage;

// Returns the message of the raised error. A procedure that returns is recorded as a failure and
// gives an empty string, so the caller's comparison fails as well.
std::string Raised(int32_t code, int32_t subcode, const std::string& info) {
  try {
    engine::RaiseEngineError(code, subcode, info);
  } catch (const engine::EDavevadError& e) {
    return e.Message();
  }
  ADD_FAILURE() << "nothing raised";
  return {};
}

TEST(EngineError, MessagesOfTheTwoForms) {
  // Listed codes give "info - text" whatever the subcode. Unlisted codes give the number, then the
  // subcode unless it is -7; a subcode of 0 is shown like any other.
  const struct {
    int32_t code, subcode;
    const char* info;
    std::string message;
  } cases[] = {
      {2, 1107, "/DATA/BASE.DBF", "/DATA/BASE.DBF - File not found"},
      {2, 6101, "/DATA/BASE.DBT", "/DATA/BASE.DBT - File not found"},  // subcode not shown
      {5, 1109, "F", "F - File access denied"},
      {32, 1107, "F", "F - File access denied"},
      {33, -7, "", " - Record locked by another user"},
      {2112, -7, "/DATA/BASE.NTX", "Davevad Error 2112.\r /DATA/BASE.NTX>-7"},
      {221, 1207, "", "Davevad Error 221, SubCode 1207.\r"},
      {4711, -7, "", "Davevad Error 4711.\r"},
      {4711, 1101, "x", "Davevad Error 4711, SubCode 1101.\r x>1101"},
      {-3, 0, "", "Davevad Error -3, SubCode 0.\r"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Raised(c.code, c.subcode, c.info), c.message) << c.code;
    EXPECT_EQ(EngineErrorMessage(c.code, c.subcode, c.info), c.message);
  }
}

TEST(EngineError, TableHasItsRowsInOrder) {
  ASSERT_EQ(engine::EngineErrorList.size(), 29u);
  EXPECT_EQ(engine::EngineErrorList.front().code, 2);
  // Index 18 is the last of the low codes; the rows from 1001 on follow it.
  EXPECT_EQ(engine::EngineErrorList[18].code, 183);
  EXPECT_EQ(engine::EngineErrorList[18].text, "File already exists");
  EXPECT_EQ(engine::EngineErrorList[25].text, "Number too large to fit in field");
  // The password rows follow the message table.
  EXPECT_EQ(engine::EngineErrorList[26].text, engine::LoadMessage(65242));
  EXPECT_EQ(engine::EngineErrorList[27].text, engine::LoadMessage(65243));
  EXPECT_EQ(engine::EngineErrorList[28].text, engine::LoadMessage(65244));
  // The list text is used as it stands: `%s` is not filled in, and the name stands in front.
  EXPECT_EQ(EngineErrorMessage(1270, 1204, "T.DBF"), "T.DBF - No Password for encrypted file %s");
}

TEST(EngineError, ReplacedProcedureReceivesTheThreeValues) {
  // Static, because a lambda with captures would not convert to the function pointer type.
  static int32_t seen_code, seen_subcode;
  static std::string seen_info;
  const auto old = engine::SetEngineErrorProc([](int32_t code, int32_t subcode, const std::string& info) {
    seen_code = code;
    seen_subcode = subcode;
    seen_info = info;
  });
  // Holds if earlier tests in the process have put the default back.
  EXPECT_EQ(old, &engine::DefaultErrorHandler);
  engine::RaiseEngineError(1002, 1207, "T.DBF");
  EXPECT_EQ(seen_code, 1002);
  EXPECT_EQ(seen_subcode, 1207);
  EXPECT_EQ(seen_info, "T.DBF");
  // Null restores the default, so the next call raises again.
  engine::SetEngineErrorProc(nullptr);
  EXPECT_EQ(engine::EngineErrorProc(), &engine::DefaultErrorHandler);
  EXPECT_THROW(engine::RaiseEngineError(1002, 1207, ""), engine::EDavevadError);
}

TEST(Messages, IdentifiersGiveTheirTexts) {
  EXPECT_EQ(engine::LoadMessage(engine::gsMissingClosingQuote), "Missing closing \"%s\" on literal");
  EXPECT_EQ(engine::LoadMessage(engine::gsArgumentNeeded), "%s needed for Argument %d of %s");
  EXPECT_EQ(engine::LoadMessage(engine::gsBookmarkInvalid), "Bookmark is invalid for table ");
  EXPECT_EQ(engine::LoadMessage(engine::gsMasterFieldMismatch),
            "Master/Detail relation failed, field missmatch for %s");
  // An identifier without a text gives an empty string and no error.
  EXPECT_EQ(engine::LoadMessage(65249), "");
  EXPECT_EQ(std::size(engine::kMessageTable), 35u);
}

TEST(Constants, SharedValues) {
  EXPECT_EQ(engine::TrueLetters, "TtYyJj");
  EXPECT_EQ(engine::FalseLetters, "FfNn");
  EXPECT_EQ(engine::EofMark, '\x1A');
  // The total wait is 100 steps long; changing one constant alone breaks this ratio.
  EXPECT_EQ(engine::LockRetryTotal / engine::LockRetryStep, 100);
}

}  // namespace
