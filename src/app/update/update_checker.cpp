#include "app/update/update_checker.h"

#include <QPointer>
#include <QTimer>

#include "app/shell/main_window.h"
#include "app/update/update_dialog.h"
#include "core/config/app_config.h"
#include "core/update/version_check.h"

namespace tramelo::app {

UpdateChecker::UpdateChecker(MainWindow* window) : QObject(window), window_(window) {
  offer_ = [this](const core::UpdateInfo& info) {
    UpdateDialog dialog(window_, info, info.force);
    dialog.exec();
  };
}

void UpdateChecker::check_for_updates(bool silent) {
  if (running_) return;
  running_ = true;
  if (!silent) window_->toast("正在检查更新…");
  _start_when_free(silent);
}

void UpdateChecker::_start_when_free(bool silent) {
  // Never cancel what runs on the shared slot (a folder scan, a sync, a
  // sign-in check): the check waits for it to end.
  if (window_->shared_slot()->is_running()) {
    QTimer::singleShot(WAIT_STEP_MS, this, [this, silent] { _start_when_free(silent); });
    return;
  }
  TaskHandlers<std::optional<core::UpdateInfo>> h;
  h.on_done = [this, silent](std::optional<core::UpdateInfo> result) {
    running_ = false;
    if (!result) {
      if (!silent) window_->toast(QString::fromUtf8(core::UPDATE_CHECK_FAILED));
    } else if (result->has_update) {
      // Shown from the event loop, not from inside the task's handler.
      const core::UpdateInfo info = *result;
      QTimer::singleShot(0, this, [this, info] {
        offer_(info);
        emit finished();
      });
      return;
    } else if (!silent) {
      window_->toast(QString("当前已是最新版本 v%1").arg(core::APP_VERSION));
    }
    emit finished();
  };
  h.on_fail = [this, silent](const QString&) {
    running_ = false;
    if (!silent) window_->toast("检查更新失败，请稍后再试");
    emit finished();
  };
  TaskThread* task = window_->_start_task(
      [](TaskThread&) { return core::check_server_update(); }, h, {},
      /*allow_cancel_current=*/false);
  if (!task) {
    running_ = false;
    return;
  }
  // A task replaced by another one reports nothing: the mark goes with it.
  connect(task, &QThread::finished, this, [this] {
    QTimer::singleShot(0, this, [this] { running_ = false; });
  });
}

UpdateChecker* install_update_checker(MainWindow* window) {
  auto* checker = new UpdateChecker(window);
  window->set_update_checker([checker](bool silent) { checker->check_for_updates(silent); });
  return checker;
}

}  // namespace tramelo::app
