// The framework's errors and its own message texts.
//
// `EDatabaseError` is what the framework and its data sets raise for misuse and for failed
// database operations; errors of other layers (the engine's, conversions) pass through as they
// are. The texts are code page 1251.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/rtl/cp1251_literal.h"
#include "platform/rtl/exceptions.h"

namespace db {

// Adds no members; the separate type lets a handler catch the framework's errors apart from other
// rtl::Exception ones.
class EDatabaseError : public rtl::Exception {
  using rtl::Exception::Exception;
};

// Takes the text as it is, so a "%s" in it would stay; texts with placeholders belong in
// DatabaseErrorFmt.
[[noreturn]] void DatabaseError(std::string_view message);
// Each "%s" of the message takes the next argument, in order.
[[noreturn]] void DatabaseErrorFmt(std::string_view message, std::initializer_list<std::string_view> args);
// The arguments are only viewed during the call, so temporaries such as a std::to_string result
// may be passed.
std::string FormatMessage(std::string_view message, std::initializer_list<std::string_view> args);

namespace msg {
using namespace rtl::literals;
// Named after the state the data set is in, not the one required: this text refuses an operation
// because the data set is open.
inline constexpr std::string_view DataSetOpen =
    "Не могу выполнить эту операцию для открытого набора данных (dataset)"_w;
// The opposite case: the operation needs an open data set.
inline constexpr std::string_view DataSetClosed =
    "Не могу выполнить эту операцию для закрытого набора данных (dataset)"_w;
inline constexpr std::string_view DataSetEmpty =
    "Не могу выполнить эту операцию для пустого набора данных (dataset)"_w;
// Concerns the whole data set, where FieldReadOnly names a single field.
inline constexpr std::string_view DataSetReadOnly =
    "Не могу изменить набор данных (dataset), открытый только для чтения"_w;
inline constexpr std::string_view NotEditing =
    "Набор данных (dataset) не в режиме редактирования или вставки"_w;
inline constexpr std::string_view RecordNotFound = "Запись не найдена"_w;
inline constexpr std::string_view ForeignBookmark =
    "Закладка принадлежит другому набору данных (dataset)"_w;
inline constexpr std::string_view FieldNotFound = "Поле '%s' не найдено"_w;
inline constexpr std::string_view DuplicateFieldName = "Повторяющееся имя поля '%s'"_w;
inline constexpr std::string_view FieldReadOnly = "Поле '%s' не может быть изменено"_w;
inline constexpr std::string_view NotIndexField =
    "Поле '%s' не индексировано и не может быть изменено"_w;
// Argument order is field, expected type, type found in the data set; swapping the last two would
// still compile but reverse the meaning.
inline constexpr std::string_view FieldTypeMismatch =
    "Поле '%s' не того типа: ожидается %s, в наборе данных %s"_w;
// Same order as above; the sizes must be passed as text.
inline constexpr std::string_view FieldSizeMismatch =
    "Поле '%s' не того размера: ожидается %s, в наборе данных %s"_w;
// The field comes first here, then the type name.
inline constexpr std::string_view FieldAccessError = "Нет доступа к полю '%s' как к типу %s"_w;
// In the conversion texts from here to InvalidDateValue the rejected value comes first and the
// field second, as TDateTimeField::SetAsString passes them.
inline constexpr std::string_view InvalidIntegerValue =
    "'%s' не является допустимым целым значением для поля '%s'"_w;
inline constexpr std::string_view InvalidFloatValue =
    "'%s' не является допустимым числом для поля '%s'"_w;
inline constexpr std::string_view InvalidBoolValue =
    "'%s' не является допустимым логическим значением для поля '%s'"_w;
inline constexpr std::string_view InvalidDateValue =
    "'%s' не является допустимой датой или временем для поля '%s'"_w;
// Value first again, but without quotes around it.
inline constexpr std::string_view FieldRangeError =
    "%s не является допустимым значением для поля '%s'"_w;
inline constexpr std::string_view FieldHasNoDataSet = "У поля '%s' нет набора данных (dataset)"_w;
inline constexpr std::string_view LookupInfoError =
    "Неполная информация о поле подстановки '%s'"_w;
// Describes the condition that TDataSource::IsLinkedTo detects; it has no placeholder.
inline constexpr std::string_view CircularDataLink = "Циклические связи данных не разрешены"_w;
}  // namespace msg

}  // namespace db
