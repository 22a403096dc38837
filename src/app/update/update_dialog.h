// The dialog that offers a newer client: download with progress, then
// verify, write the update script, start it detached and quit.
//
//   UpdateDialog dialog(window, info, info.force);
//   dialog.exec();
//
// Mandatory (forced by the caller or by the server): no "以后再说", no close
// button, and neither Escape nor closing dismisses it before the package is
// downloaded. A running download is cancelled when the dialog closes.
#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <string>

#include "core/update/download.h"
#include "core/update/update_script.h"
#include "core/update/version_check.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace tramelo::app {

class MainWindow;

// The package size the dialog names: whole MB, or whole KB (rounded up) for
// a package under 1 MB, which would otherwise read "0 MB"; empty for 0.
QString package_size_text(qint64 bytes);

class PageTaskSlot;

// What the dialog's download task hands back: the package (or why not) and
// the signature fetched beside it after the package.
struct UpdateDownload {
  core::DownloadResult package;
  std::optional<std::string> signature;
};

class UpdateDialog : public QDialog {
  Q_OBJECT
 public:
  enum class State { Offered, Downloading, Downloaded, Failed };

  // Starts the update script; false with `error` when it cannot.
  using Launcher = std::function<bool(const core::UpdateScript& script, std::string& error)>;

  UpdateDialog(MainWindow* window, const core::UpdateInfo& info, bool force,
               QWidget* parent = nullptr);
  ~UpdateDialog() override;

  bool mandatory() const { return mandatory_; }
  State state() const { return state_; }

  // Test seams: where the package goes, the public key it must verify
  // against, the running program's path, how the script is started and
  // what quitting does.
  void set_package_path(const QString& path) { package_path_ = path; }
  void set_program_path(const QString& path) { program_path_ = path; }
  void set_public_key(const std::string& key) { public_key_ = key; }
  void set_launcher(Launcher launcher) { launcher_ = std::move(launcher); }
  void set_quit(std::function<void()> quit) { quit_ = std::move(quit); }

  void start_download();
  void apply_update();

  // ---- parts, for the tests ----
  QPushButton* action_button() const { return action_; }
  QPushButton* later_button() const { return later_; }
  QPushButton* close_button() const { return close_; }
  QProgressBar* progress_bar() const { return bar_; }
  QLabel* status_label() const { return status_; }

 public slots:
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void _on_progress(qint64 received, qint64 total);
  void _on_done(UpdateDownload download);
  void _on_failed(const QString& text, const char* colour);
  void _on_action();
  void _stop_download();
  QString _program() const;

  MainWindow* window_;
  core::UpdateInfo info_;
  bool mandatory_ = false;
  State state_ = State::Offered;
  QString package_path_;
  QString downloaded_;
  std::optional<std::string> signature_;
  std::string public_key_;
  QString program_path_;  // empty: this process's executable
  Launcher launcher_;
  std::function<void()> quit_;
  // The download runs here; closing the dialog cancels it and waits.
  PageTaskSlot* download_slot_ = nullptr;

  QPushButton* action_ = nullptr;
  QPushButton* later_ = nullptr;
  QPushButton* close_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QLabel* status_ = nullptr;
};

}  // namespace tramelo::app
