// Filter evaluation: `DETALI .AND. ID_KATEG = 4242 .AND. "ВАЗ" $ NAIM`, parsed once and
// evaluated once per record over a million records, in evaluations per second. The records
// are held in memory and read through field variables of the benchmark's own, so the figure
// is the expression's cost alone; "allocs_per_eval" counts heap allocations during the loop.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/expr/exp_handler.h"
#include "engine/expr/exp_user_link.h"
#include "engine/expr/user_def_field_var.h"
#include "platform/rtl/cp1251_literal.h"

namespace {

// Constant-initialised, so it is ready for allocations made by other static initialisers before
// main.
std::atomic<long> g_allocations{0};

}  // namespace

// Counting replacements of the global allocation functions.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  // Relaxed order is enough, as the counter guards no other data.
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which operator new must not do, so an empty request takes one byte.
  // The default array form forwards here and is counted too.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Memory from the replaced operator new comes from malloc, so both delete forms must hand it to
// free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using engine::TgsExpValue;

struct Record {
  bool detali;
  double id_kateg;
  std::string naim;  // code page 1251, blank-padded as a C field of 40
};

// The field variables are registered once and read through this pointer, so moving to another
// record is a single assignment, with no allocation or copy.
struct Cursor {
  const Record* current = nullptr;
};

// Holds the cursor by reference, so the cursor must outlive the link that owns the variable. The
// benchmarks declare the cursor first, and it is therefore destroyed last.
class RecordField : public engine::TgsUserDefFieldVar {
 public:
  enum class Which { kDetali, kIdKateg, kNaim };
  RecordField(std::string_view name, Which which, const Cursor& cursor)
      : TgsUserDefFieldVar(name), which_(which), cursor_(cursor) {}
  int32_t VarKind() const override { return engine::kVarKindTableField; }
  // The type code must match the setter used in the same case. The cursor must already point to a
  // record, since it is dereferenced without a check.
  bool GetValue(TgsExpValue& value, uint8_t& result_type) override {
    const Record& r = *cursor_.current;
    switch (which_) {
      case Which::kDetali:
        value.SetBoolean(r.detali);
        result_type = engine::kExpBoolean;
        break;
      case Which::kIdKateg:
        value.SetDouble(r.id_kateg);
        result_type = engine::kExpNumber;
        break;
      case Which::kNaim:
        value.SetText(r.naim);
        result_type = engine::kExpText;
        break;
    }
    return true;
  }

 private:
  Which which_;
  const Cursor& cursor_;
};

std::vector<Record> MakeRecords() {
  const std::string names[] = {W("ФАРА ПЕРЕДНЯЯ ВАЗ-2107 ЛЕВАЯ"), W("ФИЛЬТР МАСЛЯНЫЙ ГАЗ-3110"),
                               W("КОЛОДКИ ТОРМОЗНЫЕ ВАЗ-2108"), W("РЕМЕНЬ ГРМ УАЗ-469")};
  std::vector<Record> records;
  // The count must stay 1024, because EvaluateFilter wraps its index with the mask 1023.
  for (int i = 0; i < 1024; ++i) {
    std::string naim = names[i % 4];
    naim.resize(40, ' ');
    // The periods 3, 5 and 4 mix the outcomes. The other ID_KATEG values end at 1040 and never
    // meet 4242. The plain filter accepts even i divisible by 5 but not by 3, such as 10 and 20
    // but not 30: 68 of the 1024 records.
    records.push_back(Record{i % 3 != 0, (i % 5 == 0) ? 4242.0 : 17.0 + i, naim});
  }
  return records;
}

void EvaluateFilter(benchmark::State& state, const std::string& text, bool case_insensitive) {
  const std::vector<Record> records = MakeRecords();
  Cursor cursor{&records[0]};
  engine::TgsExpUserLink link;
  link.AddFieldVar(std::make_unique<RecordField>("DETALI", RecordField::Which::kDetali, cursor));
  link.AddFieldVar(std::make_unique<RecordField>("ID_KATEG", RecordField::Which::kIdKateg, cursor));
  link.AddFieldVar(std::make_unique<RecordField>("NAIM", RecordField::Which::kNaim, cursor));
  engine::TgsExpHandler filter(&link, "");
  filter.SetCaseInsensitive(case_insensitive);
  filter.SetExpression(text);
  TgsExpValue value;
  std::size_t i = 0;
  long accepted = 0;
  // Evaluates a few records before the allocation snapshot, so that buffers set up on first use
  // are not charged to the loop.
  for (int warm = 0; warm < 8; ++warm) {
    cursor.current = &records[static_cast<std::size_t>(warm)];
    filter.Evaluate(value);
  }
  const long allocations_before = g_allocations.load();
  for (auto _ : state) {
    // Index 1024 wraps to record 0. A million evaluations make 976 full passes and 576 records
    // more.
    cursor.current = &records[i++ & 1023];
    filter.Evaluate(value);
    accepted += value.AsBoolean() ? 1 : 0;
  }
  // Read before the counters below are stored, since inserting them allocates as well.
  const long allocations = g_allocations.load() - allocations_before;
  benchmark::DoNotOptimize(accepted);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["records_accepted"] = static_cast<double>(accepted);
  state.counters["allocs_per_eval"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

void BM_FilterEvaluation(benchmark::State& state) {
  EvaluateFilter(state, W("DETALI .AND. ID_KATEG = 4242 .AND. \"ВАЗ\" $ NAIM"), false);
}
// The fixed iteration count makes every run evaluate the same sequence of records, so
// records_accepted can be compared between runs.
BENCHMARK(BM_FilterEvaluation)->Iterations(1000000);

// Partial compare with wildcards, case-insensitive, over a function of a field.
void BM_WildcardFilterEvaluation(benchmark::State& state) {
  // The lower-case pattern meets upper-case names, so its match depends on the case-insensitive
  // setting. The first pattern fits the first name and the second the third, which accepts half
  // the records.
  EvaluateFilter(state, W("TRIM(NAIM) = \"фара*\" .OR. NAIM = \"*2108*\""), true);
}
BENCHMARK(BM_WildcardFilterEvaluation)->Iterations(1000000);

// Parsing the same filter, for scale: texts parsed per second.
void BM_FilterParse(benchmark::State& state) {
  // Points to no record, as the loop below makes no Evaluate call.
  Cursor cursor;
  engine::TgsExpUserLink link;
  link.AddFieldVar(std::make_unique<RecordField>("DETALI", RecordField::Which::kDetali, cursor));
  link.AddFieldVar(std::make_unique<RecordField>("ID_KATEG", RecordField::Which::kIdKateg, cursor));
  link.AddFieldVar(std::make_unique<RecordField>("NAIM", RecordField::Which::kNaim, cursor));
  // Built outside the loop, so that making the string is not timed.
  const std::string text = W("DETALI .AND. ID_KATEG = 4242 .AND. \"ВАЗ\" $ NAIM");
  for (auto _ : state) {
    // Each iteration makes and destroys a handler over the same link, so the figure includes
    // freeing the parsed expression. Reading Root() keeps the result in use.
    engine::TgsExpHandler filter(&link, text);
    benchmark::DoNotOptimize(filter.Root());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_FilterParse);

}  // namespace

BENCHMARK_MAIN();
