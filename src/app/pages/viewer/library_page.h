// The pattern library page. The navigation never shows it ("花型库" only
// answers that it is still being built); what it does is scan the user's
// Desktop and the application folder once at start-up, on the shared slot,
// which fills the thumbnail cache with 120 × 120 entries. Its results stay
// here.
#pragma once

#include <QWidget>
#include <vector>

#include "imaging/pattern_scan.h"

namespace tramelo::app {

class MainWindow;

class LibraryPage : public QWidget {
  Q_OBJECT
 public:
  static constexpr int THUMB_SIZE = 120;

  // Starts the scan at once.
  explicit LibraryPage(MainWindow* window, QWidget* parent = nullptr);

  const std::vector<imaging::LibraryEntry>& entries() const { return entries_; }

  // ---- for tests ----
  // Whether pages built from now on start their scan. Test windows that are
  // not about the library keep their shared slot and toast free this way.
  static void set_startup_scan_enabled(bool enabled);
  bool scanned() const { return scanned_; }

 signals:
  void scan_finished();

 private:
  std::vector<imaging::LibraryEntry> entries_;
  bool scanned_ = false;
};

}  // namespace tramelo::app
