// The class library's own texts: dialog buttons and captions, in Russian, as code page 1251.
#pragma once

#include <string_view>

#include "platform/rtl/cp1251_literal.h"

namespace ui::texts {

using namespace rtl::literals;

// The ten texts down to kAll are the captions TBitBtn::SetKind chooses from; an ampersand marks
// the access key.
inline constexpr std::string_view kOK = "OK"_w;
inline constexpr std::string_view kCancel = "Отмена"_w;
inline constexpr std::string_view kYes = "&Да"_w;
inline constexpr std::string_view kNo = "&Нет"_w;
inline constexpr std::string_view kAbort = "&Прервать"_w;
inline constexpr std::string_view kRetry = "&Повторить"_w;
// The key is the second letter, which keeps it apart from kAbort and kRetry, both on the first.
inline constexpr std::string_view kIgnore = "П&ропустить"_w;
inline constexpr std::string_view kHelp = "&Справка"_w;
inline constexpr std::string_view kClose = "&Закрыть"_w;
inline constexpr std::string_view kAll = "&Все"_w;
// From here on the texts name editing commands, not button kinds.
inline constexpr std::string_view kUndo = "&Отменить"_w;
inline constexpr std::string_view kCut = "&Вырезать"_w;
inline constexpr std::string_view kCopy = "&Копировать"_w;
inline constexpr std::string_view kPaste = "Вст&авить"_w;
inline constexpr std::string_view kDelete = "&Удалить"_w;
inline constexpr std::string_view kSelectAll = "Выделить &все"_w;

}  // namespace ui::texts
