// The program's author and the supplier, as the about box and the missing-catalogue dialog
// name them (code page 1251 where Russian).
#pragma once

#include <string_view>

#include "platform/rtl/cp1251_literal.h"

namespace supplier {

using namespace rtl::literals;

inline constexpr std::string_view kAuthorName = "И. Корнеев"_w;
inline constexpr std::string_view kAuthorPhone = "г. Иркутск, (3952) 00-00-00"_w;
inline constexpr std::string_view kAuthorMail = "ik@example.ru";
inline constexpr std::string_view kOrderMail = "zakaz@example.ru";
// Lower case, without a scheme: the shell picks the handler from the host name.
inline constexpr std::string_view kSite = "www.kvt.example.ru";

}  // namespace supplier
