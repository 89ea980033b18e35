/*
 * Turns a button kind into a caption, modal result, standard icon and keyboard role, and lets a
 * caller replace the icon with a picture. SetKind overwrites all of these at once, so a custom
 * caption or glyph has to be set after it.
 */
#include <QPixmap>

#include "platform/ui/bit_btn.h"

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QStyle>

#include "platform/ui/class_texts.h"
#include "platform/ui/qt_text.h"

namespace ui {

TBitBtn::TBitBtn(TComponent* owner) : TButton(owner) {}

void TBitBtn::SetKind(TBitBtnKind kind) {
  kind_ = kind;
  struct Look { std::string_view caption; TModalResult result; QStyle::StandardPixmap glyph; };
  Look look{};
  switch (kind) {
    case bkOK: look = {texts::kOK, mrOk, QStyle::SP_DialogOkButton}; break;
    case bkCancel: look = {texts::kCancel, mrCancel, QStyle::SP_DialogCancelButton}; break;
    case bkHelp: look = {texts::kHelp, mrNone, QStyle::SP_DialogHelpButton}; break;
    case bkYes: look = {texts::kYes, mrYes, QStyle::SP_DialogYesButton}; break;
    case bkNo: look = {texts::kNo, mrNo, QStyle::SP_DialogNoButton}; break;
    case bkClose: look = {texts::kClose, mrNone, QStyle::SP_DialogCloseButton}; break;
    case bkAbort: look = {texts::kAbort, mrAbort, QStyle::SP_DialogAbortButton}; break;
    case bkRetry: look = {texts::kRetry, mrRetry, QStyle::SP_BrowserReload}; break;
    case bkIgnore: look = {texts::kIgnore, mrIgnore, QStyle::SP_DialogDiscardButton}; break;
    case bkAll: look = {texts::kAll, mrAll, QStyle::SP_DialogYesToAllButton}; break;
    // Leaves caption, icon, result and roles as they were; only the recorded kind changes.
    case bkCustom: return;
  }
  SetCaption(std::string(look.caption));
  ModalResult = look.result;
  // Both flags are assigned each time, so going from bkOK to bkCancel also clears Default.
  Default = kind == bkOK || kind == bkYes;
  Cancel = kind == bkCancel || kind == bkNo || kind == bkClose;
  Button()->setIcon(QApplication::style()->standardIcon(look.glyph));
}

bool TBitBtn::LoadGlyph(const std::string& path) {
  const QPixmap picture(ToQt(path));
  // A picture that cannot be read leaves the current icon in place.
  if (picture.isNull()) return false;
  Button()->setIcon(QIcon(picture));
  return true;
}

void TBitBtn::SetGlyph(const QImage& picture) {
  Button()->setIcon(QIcon(QPixmap::fromImage(picture)));
  // Without this Qt would shrink a larger picture to the style's default icon size.
  Button()->setIconSize(picture.size());
}

}  // namespace ui
