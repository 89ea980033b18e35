// The run-time library's own messages, in code page 1251.
//
// Texts with "%s" are patterns for `Format`; the offending text takes the place of "%s".
#pragma once

#include <string_view>

#include "platform/rtl/cp1251_literal.h"

namespace rtl {

using namespace ::rtl::literals;

inline constexpr std::string_view kSIntOverflow = "Целочисленное переполнение"_w;
inline constexpr std::string_view kSDivByZero = "Деление на ноль"_w;
inline constexpr std::string_view kSRangeError = "Ошибка проверки диапазона"_w;
inline constexpr std::string_view kSInvalidInteger = "'%s' не является целым числом"_w;
inline constexpr std::string_view kSInvalidFloat = "'%s' не является числом с плавающей точкой"_w;
inline constexpr std::string_view kSInvalidDate = "'%s' не является датой"_w;
inline constexpr std::string_view kSDateEncodeError = "Неверный аргумент для кодирования даты"_w;
inline constexpr std::string_view kSTimeEncodeError = "Неверный аргумент для кодирования времени"_w;
inline constexpr std::string_view kSInvalidFormat = "Формат '%s' неверен или не подходит к аргументу"_w;
inline constexpr std::string_view kSOperationAborted = "Операция прервана"_w;
inline constexpr std::string_view kSInvalidCast = "Неверное приведение типа"_w;
inline constexpr std::string_view kSArgumentMissing = "Нет аргумента для формата '%s'"_w;

}  // namespace rtl
