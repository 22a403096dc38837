#include "app/pages/viewer/library_page.h"

#include <QPointer>
#include <memory>

#include "app/shell/main_window.h"
#include "core/config/app_config.h"
#include "platform/platform.h"

using LibraryScan = std::shared_ptr<std::vector<tramelo::imaging::LibraryEntry>>;
Q_DECLARE_METATYPE(LibraryScan)

namespace tramelo::app {

namespace {
bool startup_scan_enabled = true;
}  // namespace

void LibraryPage::set_startup_scan_enabled(bool enabled) { startup_scan_enabled = enabled; }

LibraryPage::LibraryPage(MainWindow* window, QWidget* parent) : QWidget(parent) {
  if (!window || !startup_scan_enabled) return;
  // Without a Desktop folder the platform names the home folder instead, and
  // a walk of a whole home folder is not what this scan is for.
  auto& p = platform::current();
  std::vector<std::string> roots;
  if (p.desktop_dir() != p.home_dir()) roots.push_back(p.desktop_dir());
  roots.push_back(core::get_app_dir());
  QPointer<LibraryPage> self(this);
  SharedTaskHandlers h;
  h.on_ok = [self](quint64, const QVariant& result) {
    if (!self) return;
    if (auto scan = result.value<LibraryScan>()) self->entries_ = std::move(*scan);
    self->scanned_ = true;
    emit self->scan_finished();
  };
  h.on_err = [self](quint64, const QString&) {
    if (self) emit self->scan_finished();
  };
  // The busy text is the toast that says the scan started.
  window->_start_task(
      [roots](TaskThread& t) -> QVariant {
        imaging::ScanCallbacks cb;
        cb.is_cancelled = [&t] { return t.is_cancelled(); };
        auto entries = imaging::scan_pattern_library(roots, QSize(THUMB_SIZE, THUMB_SIZE), cb);
        if (!entries) return {};
        return QVariant::fromValue(
            std::make_shared<std::vector<imaging::LibraryEntry>>(std::move(*entries)));
      },
      std::move(h), "正在扫描花型库...");
}

}  // namespace tramelo::app
