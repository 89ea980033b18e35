// The walk of the bulk index builds: every record of a table in file order.
#pragma once

#include <cstdint>
#include <functional>

namespace engine {

class GSO_dBaseFld;

// Lends each record of `table` in file order, the deleted ones too, to the table and calls
// `take` with its number, reporting progress (1, number, 0) after each. The records are read
// in large pieces, past the table's read cache; a file that ends early ends the walk. The
// table stands on the record it stood on afterwards, also when `take` raises.
void LendEveryRecord(GSO_dBaseFld* table, const std::function<void(int32_t)>& take);

}  // namespace engine
