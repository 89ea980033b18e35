// The engine's message table: English texts under fixed identifiers.
//
// Texts use "%s" for a text and "%d" for a whole number; 65279 is appended to, not formatted.
// The table is compiled in; `LoadMessage` is the lookup by identifier.
#pragma once

#include <cstdint>
#include <string_view>

namespace engine {

// The caller supplies the quote character that is missing: given ' the text reads: Missing closing
// "'" on literal. The numbers rise through this list but with gaps, so an identifier cannot serve
// as an offset into the table.
inline constexpr int32_t gsMissingClosingQuote = 65232;
inline constexpr int32_t gsExpectingLogical = 65233;
inline constexpr int32_t gsSyntaxError = 65234;
inline constexpr int32_t gsVariantNotForAppend = 65235;
inline constexpr int32_t gsVariantMismatch = 65236;
inline constexpr int32_t gsVariantCannotSort = 65237;
// The limit of 240 stands in the text itself, so this message takes no argument.
inline constexpr int32_t gsSortKeyTooLong = 65238;
inline constexpr int32_t gsSortKeysAfterRetrieval = 65239;
inline constexpr int32_t gsCannotFindTag = 65240;
// Takes two texts, and their order matters: the error comes first, then what was being locked.
inline constexpr int32_t gsErrorInLock = 65241;
inline constexpr int32_t gsPasswordForUnencrypted = 65242;
inline constexpr int32_t gsNoPasswordForEncrypted = 65243;
inline constexpr int32_t gsInvalidPassword = 65244;
// The numbering jumps here from 65244 to 65248; 65245 to 65247 have no row, so looking them up
// gives an empty text.
inline constexpr int32_t gsRecordLocked = 65248;
inline constexpr int32_t gsFilterNotBoolean = 65251;
inline constexpr int32_t gsNotInEditMode = 65252;
inline constexpr int32_t gsMasterNoIndex = 65253;
inline constexpr int32_t gsMasterFieldMismatch = 65254;
inline constexpr int32_t gsNoFunction = 65255;
// The one text that mixes kinds: a text, a whole number, then a text. Arguments passed in another
// order would not fit their places.
inline constexpr int32_t gsArgumentNeeded = 65256;
inline constexpr int32_t gsTargetMissing = 65257;
inline constexpr int32_t gsSidesDoNotMatch = 65258;
inline constexpr int32_t gsValueInvalid = 65259;
inline constexpr int32_t gsUnknownVariable = 65260;
inline constexpr int32_t gsCannotEvaluate = 65261;
inline constexpr int32_t gsMissingParenthesis = 65262;
inline constexpr int32_t gsMissingPeriod = 65263;
inline constexpr int32_t gsTableNameMissing = 65272;
inline constexpr int32_t gsCannotFindFile = 65273;
inline constexpr int32_t gsErrorGetting = 65274;
inline constexpr int32_t gsIndexAlreadyOpen = 65275;
inline constexpr int32_t gsBeyondRange = 65276;
inline constexpr int32_t gsCannotDelete = 65277;
inline constexpr int32_t gsCannotRecall = 65278;
// Its text ends in a blank and has no placeholder, so what the caller appends follows directly as
// a separate word.
inline constexpr int32_t gsBookmarkInvalid = 65279;

// The view does not own its characters. The rows below point at string literals, which live as
// long as the program, so a returned text never dangles.
struct MessageRec {
  int32_t id;
  std::string_view text;
};

// Each constant above has one row here, in the same order. The lookup does not depend on that
// order, but a constant added without a row would yield an empty text instead of a compile error.
inline constexpr MessageRec kMessageTable[] = {
    {gsMissingClosingQuote, "Missing closing \"%s\" on literal"},
    {gsExpectingLogical, "Expecting \".T.\" or \".F.\""},
    {gsSyntaxError, "Syntax Error in expression \"%s\""},
    {gsVariantNotForAppend, "Variant type is not valid for append"},
    {gsVariantMismatch, "Variant types mismatch for compare"},
    {gsVariantCannotSort, "Variant type cannot be sorted"},
    {gsSortKeyTooLong, "Sort key length greater than 240 bytes"},
    {gsSortKeysAfterRetrieval, "Cannot add sort keys after beginning retrieval"},
    {gsCannotFindTag, "Cannot find index tag %s"},
    {gsErrorInLock, "Error %s in Lock of %s"},
    {gsPasswordForUnencrypted, "A Password is included for unencrypted file %s"},
    {gsNoPasswordForEncrypted, "No Password for encrypted file %s"},
    {gsInvalidPassword, "Invalid Password for encrypted file %s"},
    {gsRecordLocked, "Record is locked by another user"},
    {gsFilterNotBoolean, "Filter expression must return boolean result"},
    {gsNotInEditMode, "Dataset not in edit or insert mode"},
    {gsMasterNoIndex, "Master/Detail relation failed, no index open for %s"},
    {gsMasterFieldMismatch, "Master/Detail relation failed, field missmatch for %s"},
    {gsNoFunction, "There is no function for %s"},
    {gsArgumentNeeded, "%s needed for Argument %d of %s"},
    {gsTargetMissing, "Target value missing for %s operation"},
    {gsSidesDoNotMatch, "The two sides of an operation do not match"},
    {gsValueInvalid, "A %s value is required but invalid"},
    {gsUnknownVariable, "Field/variable %s is unknown"},
    {gsCannotEvaluate, "Expression cannot be evaluated"},
    {gsMissingParenthesis, "Missing closing parentheses"},
    {gsMissingPeriod, "Missing closing period"},
    {gsTableNameMissing, "Table name missing"},
    {gsCannotFindFile, "Cannot find file %s"},
    {gsErrorGetting, "Error getting %s"},
    {gsIndexAlreadyOpen, "Index file %s already open"},
    {gsBeyondRange, "Record request beyond range of table"},
    {gsCannotDelete, "Cannot delete the record"},
    {gsCannotRecall, "Cannot recall the record"},
    {gsBookmarkInvalid, "Bookmark is invalid for table "},
};

// The text of message `id`; empty for an identifier the table lacks.
constexpr std::string_view LoadMessage(int32_t id) {
  // Compares identifiers row by row and stops at the first match, so a duplicated identifier would
  // hide the later row. For 65234 the third row matches and its text is returned with %s still
  // unfilled; formatting is left to the caller.
  for (const MessageRec& row : kMessageTable)
    if (row.id == id) return row.text;
  // A default view has length zero and a null data pointer, so callers should test for empty
  // before handing data() to anything that expects a C string.
  return {};
}

}  // namespace engine
