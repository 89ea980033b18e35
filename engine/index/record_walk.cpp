/*
 * Reads the table file into one reused buffer, a run of whole records at a time, and lends the
 * table pointers into that buffer.
 */
#include "engine/index/record_walk.h"

#include <algorithm>
#include <vector>

#include "engine/table/dbf_field.h"
#include "platform/rtl/checked_math.h"

namespace engine {

namespace {

constexpr int32_t kReadPiece = 64 * 1024;

}  // namespace

void LendEveryRecord(GSO_dBaseFld* table, const std::function<void(int32_t)>& take) {
  const int32_t count = table->RecordCount();
  const int32_t stood = table->RecordNumber();
  const int32_t length = std::max<int32_t>(table->RecordLength(), 1);
  // Records of 100 bytes go 655 to a piece; one longer than kReadPiece still gets a piece to
  // itself.
  const int32_t per_piece = std::max<int32_t>(1, kReadPiece / length);
  std::vector<char> piece(static_cast<std::size_t>(per_piece) * static_cast<std::size_t>(length));
  const auto restore = [&] {
    // The last record lent lies in `piece`, which is freed on return, so the loan must end before
    // then.
    table->EndLoan();
    table->LendRecord(stood, table->RecordView());
    table->EndLoan();
  };
  try {
    for (int32_t first = 1; first <= count; first += per_piece) {
      const int32_t n = std::min(per_piece, count - first + 1);
      const int32_t offset = rtl::CheckedAdd(table->HeaderLength(), rtl::CheckedMul(first - 1, length));
      // A negative result counts as nothing read, and the division drops a record cut short: 250
      // bytes at length 100 give 2.
      const int32_t whole = std::max(table->Read(offset, piece.data(), n * length), 0) / length;
      for (int32_t i = 0; i < whole; ++i) {
        char* record = piece.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(length);
        if (table->Scrambled()) table->ScrambleTableData(table->ReadKey, record, record, length, 0);
        table->LendRecord(first + i, record);
        take(first + i);
        table->StatusUpdate(1, first + i, 0);
      }
      if (whole < n) break;
    }
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

}  // namespace engine
