/*
 * Collects invalidated client rectangles in two regions, one to paint and one to erase, and turns
 * them into one clipped `Paint` into the canvas image. The widget's paint event first brings that
 * image up to date through `Update`, then draws the border and copies the image inside it. A
 * second widget, raised above the children, repeats only the inverted parts of the same image. The
 * canvas's change notice and the end of `Update` both refresh the two widgets.
 */
#include "platform/ui/custom_control.h"

#include <QPaintEvent>
#include <QPainter>

#include "platform/ui/event_guard.h"

namespace ui {

class CanvasWidget : public QWidget {
 public:
  CanvasWidget(TCustomControl* control, bool overlay) : control_(control), overlay_(overlay) {
    // The overlay covers the whole client area, so without this it would take the clicks meant for
    // the children below it.
    if (overlay_) setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  // Called from the control's destructor: a paint event that arrives later finds null and draws
  // nothing.
  void Detach() { control_ = nullptr; }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!control_) return;
    if (overlay_) control_->PaintOverlay(this);
    else control_->PaintWidget(this);
  }

 private:
  TCustomControl* control_;
  bool overlay_;
};

TCustomControl::TCustomControl(TComponent* owner) : TWinControl(owner, new CanvasWidget(this, false)) {
  overlay_ = new CanvasWidget(this, true);
  overlay_->setParent(Widget());
  overlay_->hide();
  canvas_.OnChanged = [this] {
    // Changes made during `Update` are passed over here, because `Update` refreshes both widgets
    // once at its end.
    if (painting_) return;
    if (Widget()) Widget()->update();
    SyncOverlay();
  };
}

TCustomControl::~TCustomControl() {
  if (auto* w = static_cast<CanvasWidget*>(Widget())) w->Detach();
  if (overlay_) static_cast<CanvasWidget*>(overlay_)->Detach();
}

void TCustomControl::InvalidateArea(const TRect& rect) { InvalidateRect(rect, true); }

void TCustomControl::InvalidateRect(const TRect& rect, bool erase) {
  // Right and bottom are exclusive. A rectangle wholly outside the client area leaves nothing and
  // schedules no paint.
  const QRegion area(ClipToBounds(rect.Left, rect.Top, rect.Right, rect.Bottom,
                                  QRect(0, 0, std::max(ClientWidth(), 0), std::max(ClientHeight(), 0))));
  if (area.isEmpty()) return;
  invalid_ |= area;
  if (erase) erase_ |= area;
  // The regions are kept in client coordinates, while the widget includes the border, hence the
  // shift.
  if (Widget()) Widget()->update(area.translated(ClientOffset(), ClientOffset()));
}

void TCustomControl::SizeChanged() {
  const int oldW = canvas_.Image().width(), oldH = canvas_.Image().height();
  canvas_.Resize(ClientWidth(), ClientHeight(), Color());
  if (Params().WindowClassStyle & (CS_HREDRAW | CS_VREDRAW)) {
    Invalidate();
  } else {
    QRegion fresh(0, 0, ClientWidth(), ClientHeight());
    // Growing from 100x50 to 120x60 leaves a strip 20 wide on the right and one 10 high at the
    // bottom; shrinking leaves nothing.
    fresh -= QRegion(0, 0, oldW, oldH);
    for (const QRect& r : fresh) InvalidateRect({r.left(), r.top(), r.right() + 1, r.bottom() + 1}, true);
  }
  TWinControl::SizeChanged();
  SyncOverlay();
}

void TCustomControl::Update() {
  if (!HandleAllocated() || invalid_.isEmpty() || painting_) return;
  painting_ = true;
  canvas_.Resize(ClientWidth(), ClientHeight(), Color());
  // Both regions are taken and emptied before `Paint` runs, so an area that `Paint` itself
  // invalidates is kept for the next `Update`.
  const QRegion area = invalid_;
  const QRegion erase = erase_;
  invalid_ = QRegion();
  erase_ = QRegion();
  if (!erase.isEmpty() && !WMEraseBkgnd()) canvas_.Fill(erase, Color());
  canvas_.SetClip(area);
  Guard([&] { Paint(); });
  canvas_.ClearClip();
  painting_ = false;
  if (Widget()) Widget()->update();
  SyncOverlay();
}

void TCustomControl::SyncOverlay() {
  if (!overlay_) return;
  const bool show = !canvas_.InvertedRegion().isEmpty();
  if (show) {
    overlay_->setGeometry(ClientOffset(), ClientOffset(), ClientWidth(), ClientHeight());
    // Raised each time, so that children added since the last call stay below it.
    overlay_->raise();
    overlay_->show();
    overlay_->update();
  } else if (overlay_->isVisible()) {
    overlay_->hide();
  }
}

void TCustomControl::PaintWidget(QWidget* widget) {
  Update();
  QPainter painter(widget);
  const int off = ClientOffset();
  if (off == 1) {
    painter.setPen(Qt::black);
    // A one-pixel pen draws one pixel past the given size, hence the minus one.
    painter.drawRect(0, 0, widget->width() - 1, widget->height() - 1);
  } else if (off == 2) {
    const int w = widget->width(), h = widget->height();
    painter.setPen(ToQColor(clBtnShadow));
    painter.drawLine(0, 0, w - 2, 0);
    painter.drawLine(0, 0, 0, h - 2);
    painter.setPen(ToQColor(clBtnHighlight));
    painter.drawLine(w - 1, 0, w - 1, h - 1);
    painter.drawLine(0, h - 1, w - 1, h - 1);
    painter.setPen(ToQColor(cl3DDkShadow));
    painter.drawLine(1, 1, w - 3, 1);
    painter.drawLine(1, 1, 1, h - 3);
    painter.setPen(ToQColor(cl3DLight));
    painter.drawLine(w - 2, 1, w - 2, h - 2);
    painter.drawLine(1, h - 2, w - 2, h - 2);
  }
  painter.drawImage(off, off, canvas_.Image());
}

void TCustomControl::PaintOverlay(QWidget* overlay) {
  QPainter painter(overlay);
  // The overlay already starts at the client origin, so region and image need no offset.
  painter.setClipRegion(canvas_.InvertedRegion());
  painter.drawImage(0, 0, canvas_.Image());
}

}  // namespace ui
