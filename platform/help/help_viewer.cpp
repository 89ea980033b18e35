/*
 * Shows numbered help topics in a window and reports whether the topic could be read. Context
 * brings the window up first, then goes from folder to index, from index to topic file and from
 * there to the browser; a step that fails ends in a message page. The browser loads local pages
 * through its own loadResource, whose `broken` flag carries the outcome back to Context. Clicked
 * links take another way, through Follow. The index is read again at each call, so a changed index
 * needs no restart.
 */
#include "platform/help/help_viewer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QStringDecoder>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/help/help_index.h"
#include "platform/os/file_names.h"
#include "platform/rtl/cp1251_literal.h"
#include "platform/ui/application.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/shell_service.h"

using namespace rtl::literals;

namespace help {

namespace {

constexpr const char* kIndexName = "index.txt";

// The message may hold folder and file names, so it is escaped before it goes into the HTML.
QString MessagePage(const std::string& message) {
  return "<html><head><title>" + ui::ToQt("Справка недоступна"_w) + "</title></head><body><h2>" +
         ui::ToQt("Справка недоступна"_w) + "</h2><p>" + ui::ToQt(message).toHtmlEscaped() + "</p></body></html>";
}

std::string Quoted(const QString& name) { return "\"" + ui::FromQt(name) + "\""; }

}  // namespace

// The browser reads topic pages itself, so that a page that is missing or not UTF-8 becomes a
// message instead of an empty window.
class HelpBrowser : public QTextBrowser {
 public:
  using QTextBrowser::QTextBrowser;
  bool broken = false;   // the last page asked for could not be read

  QVariant loadResource(int type, const QUrl& name) override {
    // Only local HTML pages are read here; images, style sheets and the like keep the base class's
    // handling.
    if (type != QTextDocument::HtmlResource || !name.isLocalFile()) return QTextBrowser::loadResource(type, name);
    QFile file(name.toLocalFile());
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text;
    if (file.open(QIODevice::ReadOnly)) text = utf8(file.readAll());
    // The text was decoded by the assignment above, so hasError is already settled. A file that
    // opened but failed while being read is caught by error().
    broken = !file.isOpen() || file.error() != QFileDevice::NoError || utf8.hasError();
    if (broken) return MessagePage(W("Страница справки ") + Quoted(QFileInfo(file).fileName()) + W(" не читается."));
    return text;
  }
};

class HelpWindow : public QWidget {
 public:
  HelpWindow() {
    setWindowTitle(ui::ToQt("Справка"_w));
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    layout->addLayout(bar);
    back = Button("Назад"_w, bar);
    forward = Button("Вперёд"_w, bar);
    bar->addStretch();
    QPushButton* close = Button("Закрыть"_w, bar);
    browser = new HelpBrowser(this);
    // With its own link opening off, the browser just emits anchorClicked, and Follow decides
    // where the link goes.
    browser->setOpenLinks(false);
    layout->addWidget(browser);
    // The browser's signals report later changes in the history, so the state before the first
    // page is set by hand.
    back->setEnabled(false);
    forward->setEnabled(false);
    connect(back, &QPushButton::clicked, browser, &QTextBrowser::backward);
    connect(forward, &QPushButton::clicked, browser, &QTextBrowser::forward);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    connect(browser, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
    connect(browser, &QTextBrowser::forwardAvailable, forward, &QPushButton::setEnabled);
    connect(browser, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) { Follow(link); });
    resize(640, 520);
  }

  void Message(const std::string& text) {
    // Clears Back and Forward, so that the buttons do not lead away from a message. The browser's
    // source stays, which Context has to allow for.
    browser->clearHistory();
    browser->setHtml(MessagePage(text));
  }

  HelpBrowser* browser;
  QPushButton* back;
  QPushButton* forward;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) close();
    else QWidget::keyPressEvent(event);
  }

 private:
  QPushButton* Button(std::string_view caption, QHBoxLayout* bar) {
    auto* button = new QPushButton(ui::ToQt(caption), this);
    // A mouse click on a button leaves the keyboard focus where it was, so the keys go on
    // scrolling the page; Tab still reaches the button.
    button->setFocusPolicy(Qt::TabFocus);
    bar->addWidget(button);
    return button;
  }

  // Links to other topics and to anchors are followed here; addresses of the web and of mail
  // go to the desktop.
  void Follow(const QUrl& link) {
    // Relative links are resolved against the page shown: "b.html" on a page in folder X becomes
    // X/b.html. An address with another scheme, such as https or mailto, goes to the shell.
    const QUrl target = browser->source().resolved(link);
    if (target.isLocalFile() || target.scheme().isEmpty()) browser->setSource(target);
    else ui::Shell().Open(ui::FromQt(link.toString()));
  }
};

// The constructor and destructor are defined here because the header only declares HelpWindow, and
// unique_ptr needs the complete type to delete it.
THelpViewer::THelpViewer() = default;
THelpViewer::~THelpViewer() = default;

void THelpViewer::SetHelpFile(const std::string& file) { file_ = file; }

QWidget* THelpViewer::Window() {
  // Made on first use, so a viewer can be constructed before Qt is initialized.
  if (!window_) window_ = std::make_unique<HelpWindow>();
  return window_.get();
}

QTextBrowser* THelpViewer::Browser() {
  Window();
  return window_->browser;
}

// Needs the window to exist, which Context sees to before its first check. Returns false so that a
// failed check can report and leave in one statement.
bool THelpViewer::Fail(const std::string& message) {
  window_->Message(message);
  return false;
}

// The window is shown before anything is checked, so that a failure message is visible as well.
bool THelpViewer::Context(int context) {
  Window();
  window_->show();
  window_->raise();
  window_->activateWindow();
  if (file_.empty()) return Fail(W("Файл справки не задан."));
  const QString folder = QFile::decodeName(QByteArray::fromStdString(os::ResolveExistingName(os::FullFileName(file_))));
  if (!QFileInfo(folder).isDir()) return Fail(W("Справка не найдена: нет папки \"") + file_ + "\".");
  QFile indexFile(QDir(folder).filePath(kIndexName));
  if (!indexFile.open(QIODevice::ReadOnly))
    return Fail(W("В папке справки \"") + file_ + W("\" нет оглавления ") + kIndexName + ".");
  const THelpIndex index = ParseHelpIndex(indexFile.readAll());
  // One bad line refuses the whole index, even when the topic asked for stands on a good line.
  if (index.badLine)
    return Fail(W("Оглавление справки ") + kIndexName + W(" повреждено: строка ") + std::to_string(index.badLine) + ".");
  const auto topic = index.topics.find(context);
  if (topic == index.topics.end())
    return Fail(W("Раздел справки ") + std::to_string(context) + W(" не найден в \"") + file_ + "\".");
  const QUrl page = QUrl::fromLocalFile(QDir(folder).filePath(topic->second));
  // The browser keeps the page it showed before a message: asked again, it must read it anew.
  if (window_->browser->source() == page) window_->browser->reload();
  else window_->browser->setSource(page);
  // Pages load synchronously, so loadResource has set the flag by now.
  return !window_->browser->broken;
}

THelpViewer& InstallHelpViewer() {
  // Never destroyed: its window must not outlive Qt, which is gone when static objects die.
  static THelpViewer* const viewer = new THelpViewer;
  ui::SetHelpService(viewer);
  // Hands over a help file the application was given earlier; an empty name leaves the viewer's
  // own setting alone.
  if (!ui::Application().HelpFile().empty()) viewer->SetHelpFile(ui::Application().HelpFile());
  return *viewer;
}

std::string ProgramHelpFile() {
  return ui::FromQt(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("zarnik.hlp")));
}

}  // namespace help
