// The bitmap button: a push button with a glyph and a kind.
//
// A kind other than bkCustom gives the button the class library's caption, glyph, modal
// result and role: bkOK is the default button, bkCancel and bkClose the cancel button.
#pragma once

#include "platform/ui/button.h"

class QImage;

namespace ui {

enum TBitBtnKind { bkCustom, bkOK, bkCancel, bkHelp, bkYes, bkNo, bkClose, bkAbort, bkRetry, bkIgnore, bkAll };

class TBitBtn : public TButton {
 public:
  explicit TBitBtn(TComponent* owner);

  TBitBtnKind Kind() const { return kind_; }
  void SetKind(TBitBtnKind kind);
  // Loads the glyph from a picture file; false when it cannot be read.
  bool LoadGlyph(const std::string& path);
  void SetGlyph(const QImage& picture);

 private:
  TBitBtnKind kind_ = bkCustom;
};

}  // namespace ui
