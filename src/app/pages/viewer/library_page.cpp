#include "app/pages/viewer/library_page.h"

#include <QPointer>
#include <optional>
#include <vector>

#include "app/shell/main_window.h"
#include "core/config/app_config.h"
#include "platform/platform.h"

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
  TaskHandlers<std::optional<std::vector<imaging::LibraryEntry>>> h;
  h.on_done = [self](std::optional<std::vector<imaging::LibraryEntry>> scan) {
    if (!self) return;
    if (scan) self->entries_ = std::move(*scan);
    self->scanned_ = true;
    emit self->scan_finished();
  };
  h.on_fail = [self](const QString&) {
    if (self) emit self->scan_finished();
  };
  // The busy text is the toast that says the scan started.
  window->_start_task(
      [roots](TaskThread& t) {
        return imaging::scan_pattern_library(roots, QSize(THUMB_SIZE, THUMB_SIZE), t.progress());
      },
      std::move(h), "正在扫描花型库...");
}

}  // namespace tramelo::app
