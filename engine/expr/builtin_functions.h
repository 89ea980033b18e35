// The 37 built-in functions of the expression language and their process-wide registry.
//
// The built-ins are found before any function of a table's link, so they behave the same for
// every table. Each is one stateless object in `BuiltinFunctionRegistry`, shared by every call
// node that names it; per-call data lives on the stack or in the call node's scratch values,
// so a call nested in an argument of the same function cannot disturb the outer one.
// Argument types are checked by `TgsExpFunction::GetArgument`; texts are converted from the
// value received, numbers read as doubles; "whole" means truncated toward zero and "rounded"
// nearest with halves to even.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/expr/exp_registries.h"
#include "engine/expr/exp_tree.h"
#include "engine/expr/user_def_function.h"

namespace engine {

// The registry of the 37 built-ins, made with one object of each class on first use.
TgsFunctionReg& BuiltinFunctionRegistry();
// Makes the registry at program start, before any expression is parsed.
void RegisterBuiltinFunctions();
// The built-in whose name equals `name` exactly, or null.
TgsUserDefFunction* FindBuiltinFunction(std::string_view name);

// `CeilingValue`: x toward zero, plus 1 for a positive fraction, as a whole 32-bit number.
int32_t CeilingValue(double x);
// `FloorValue`: x toward zero, minus 1 for a negative fraction.
int32_t FloorValue(double x);

// The longest text SPACE, STR and the pad functions make (a width beyond raises 65259 "Width").
inline constexpr int32_t kMaxBuiltinTextWidth = kMaxTextResult;

class TgsUDFAllTrim : public TgsUserDefFunction {
 public:
  std::string FunctionName() const override { return "ALLTRIM"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};
class TgsUDFAsc : public TgsUserDefFunction {
 public:
  std::string FunctionName() const override { return "ASC"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};
class TgsUDFAt : public TgsUserDefFunction {
 public:
  std::string FunctionName() const override { return "AT"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};
class TgsUDFAtC : public TgsUserDefFunction {
 public:
  std::string FunctionName() const override { return "ATC"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};
class TgsUDFBetween : public TgsUserDefFunction {
 public:
  std::string FunctionName() const override { return "BETWEEN"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};
class TgsUDFCeiling : public TgsUserDefFunction {
 public:
  std::string FunctionName() const override { return "CEILING"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};
class TgsUDFChr : public TgsUserDefFunction {
 public:
  std::string FunctionName() const override { return "CHR"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};
class TgsUDFCTOD : public TgsUserDefFunction {
 public:
  std::string FunctionName() const override { return "CTOD"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};
class TgsUDFDate : public TgsUserDefFunction {
 public:
  std::string FunctionName() const override { return "DATE"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};
class TgsUDFDescend : public TgsUserDefFunction {
 public:
  std::string FunctionName() const override { return "DESCEND"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};
class TgsUDFDOW : public TgsUserDefFunction {
 public:
  std::string FunctionName() const override { return "DOW"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};
class TgsUDFDTOC : public TgsUserDefFunction {
 public:
  std::string FunctionName() const override { return "DTOC"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};
class TgsUDFDTOS : public TgsUserDefFunction {
 public:
  std::string FunctionName() const override { return "DTOS"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};
class TgsUDFEmpty : public TgsUserDefFunction {
 public:
  std::string FunctionName() const override { return "EMPTY"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};
class TgsUDFFloor : public TgsUserDefFunction {
 public:
  std::string FunctionName() const override { return "FLOOR"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};
class TgsUDFIIF : public TgsUserDefFunction {
 public:
  std::string FunctionName() const override { return "IIF"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};
class TgsUDFInt : public TgsUserDefFunction {
 public:
  std::string FunctionName() const override { return "INT"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};
class TgsUDFLeft : public TgsUserDefFunction {
 public:
  std::string FunctionName() const override { return "LEFT"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};
class TgsUDFLen : public TgsUserDefFunction {
 public:
  std::string FunctionName() const override { return "LEN"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};
class TgsUDFLower : public TgsUserDefFunction {
 public:
  std::string FunctionName() const override { return "LOWER"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};
class TgsUDFLTrim : public TgsUserDefFunction {
 public:
  std::string FunctionName() const override { return "LTRIM"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};
class TgsUDFMod : public TgsUserDefFunction {
 public:
  std::string FunctionName() const override { return "MOD"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};

// The shared argument step of PADC, PADL and PADR.
class TgsUDFPadMain : public TgsUserDefFunction {
 public:
  // The text (in value), the width and the fill character of the call at hand.
  struct PadCall {
    int32_t width = 0;
    char fill = ' ';
  };
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;

 protected:
  PadCall Prepare(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type);
};

class TgsUDFPadC : public TgsUDFPadMain {
 public:
  std::string FunctionName() const override { return "PADC"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};
class TgsUDFPadL : public TgsUDFPadMain {
 public:
  std::string FunctionName() const override { return "PADL"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};
class TgsUDFPadR : public TgsUDFPadMain {
 public:
  std::string FunctionName() const override { return "PADR"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};
class TgsUDFProper : public TgsUserDefFunction {
 public:
  std::string FunctionName() const override { return "PROPER"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};
class TgsUDFRight : public TgsUserDefFunction {
 public:
  std::string FunctionName() const override { return "RIGHT"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};
class TgsUDFSoundex : public TgsUserDefFunction {
 public:
  std::string FunctionName() const override { return "SOUNDEX"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};
class TgsUDFSpace : public TgsUserDefFunction {
 public:
  std::string FunctionName() const override { return "SPACE"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};
class TgsUDFStr : public TgsUserDefFunction {
 public:
  std::string FunctionName() const override { return "STR"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};

class TgsUDFStrZero : public TgsUDFStr {
 public:
  std::string FunctionName() const override { return "STRZERO"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};

class TgsUDFStrTran : public TgsUserDefFunction {
 public:
  std::string FunctionName() const override { return "STRTRAN"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};
class TgsUDFSubStr : public TgsUserDefFunction {
 public:
  std::string FunctionName() const override { return "SUBSTR"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};
class TgsUDFTrim : public TgsUserDefFunction {
 public:
  std::string FunctionName() const override { return "TRIM"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};

// RTRIM keeps TRIM's Execute.
class TgsUDFRTrim : public TgsUDFTrim {
 public:
  std::string FunctionName() const override { return "RTRIM"; }
};

class TgsUDFUpper : public TgsUserDefFunction {
 public:
  std::string FunctionName() const override { return "UPPER"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};
class TgsUDFVal : public TgsUserDefFunction {
 public:
  std::string FunctionName() const override { return "VAL"; }
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;
};

}  // namespace engine
