// The seven functions a table offers to expressions: RECNO, DELETED, BOF, EOF, TYPE, LEN and
// FIELDNO.
//
// Each reads the table's present state (record number, deletion byte, end flags, field
// descriptors) and changes nothing. The built-in LEN (the length of a text) is found before
// the table's, so an expression never reaches `TgslDBFLen`; it is registered all the same.
#pragma once

#include <cstdint>
#include <string>

#include "engine/expr/user_def_function.h"

namespace engine {

class GSO_dBaseFld;

// The base of the seven: a function bound to one table.
class TgslDBFTableFunction : public TgsUserDefFunction {
 public:
  explicit TgslDBFTableFunction(GSO_dBaseFld& table) : table_(&table) {}

 protected:
  GSO_dBaseFld& Table() const { return *table_; }

 private:
  GSO_dBaseFld* table_;
};

// The record number as a number; 0 before the first read. Arguments are ignored.
class TgslDBFRecNo : public TgslDBFTableFunction {
 public:
  using TgslDBFTableFunction::TgslDBFTableFunction;
  std::string FunctionName() const override { return "RECNO"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};

// True when the current record is marked deleted.
class TgslDBFDeleted : public TgslDBFTableFunction {
 public:
  using TgslDBFTableFunction::TgslDBFTableFunction;
  std::string FunctionName() const override { return "DELETED"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};

class TgslDBFBOF : public TgslDBFTableFunction {
 public:
  using TgslDBFTableFunction::TgslDBFTableFunction;
  std::string FunctionName() const override { return "BOF"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};

class TgslDBFEOF : public TgslDBFTableFunction {
 public:
  using TgslDBFTableFunction::TgslDBFTableFunction;
  std::string FunctionName() const override { return "EOF"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};

// The type letter of the field named by argument 0; an unknown name reports 1003/1298.
class TgslDBFType : public TgslDBFTableFunction {
 public:
  using TgslDBFTableFunction::TgslDBFTableFunction;
  std::string FunctionName() const override { return "TYPE"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};

// The length byte of the field named by argument 0; an unknown name reports 1003/1298.
class TgslDBFLen : public TgslDBFTableFunction {
 public:
  using TgslDBFTableFunction::TgslDBFTableFunction;
  std::string FunctionName() const override { return "LEN"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};

// The number of the field named by argument 0; 0 without a report for an unknown name.
class TgslDBFFieldNo : public TgslDBFTableFunction {
 public:
  using TgslDBFTableFunction::TgslDBFTableFunction;
  std::string FunctionName() const override { return "FIELDNO"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};

}  // namespace engine
