// The one place where an exception leaving an event handler is caught.
//
// Qt must never see an exception cross its event loop. Every event handler the layer calls runs
// inside `Guard`; an exception that leaves it is shown as the class library's default exception
// report (the application's `HandleException`) and the program goes on.
#pragma once

#include <exception>
#include <utility>

namespace ui {

// Shows `error` as the default exception report; defined by the application object.
void ReportException(const std::exception& error);

template <class F>
void Guard(F&& handler) {
  try {
    std::forward<F>(handler)();
  } catch (const std::exception& error) {
    ReportException(error);
  }
}

}  // namespace ui
