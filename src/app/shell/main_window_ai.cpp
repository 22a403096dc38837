// The editor's AI requests on the shared task slot, and its way to the login.
#include <QTimer>
#include <memory>

#include "app/shell/main_window.h"
#include "image_processor/ai_panel.h"
#include "image_processor/image_processor.h"

namespace tramelo::app {

void MainWindow::install_ai_runner(image_processor::ImageProcessor* editor) {
  image_processor::AiRunner runner;
  runner.start = [this](std::function<core::AiText()> work, const QString& busy_text,
                        std::function<void(std::optional<core::AiText>)> done) {
    // The slot drops the reports of a task it cancelled for another one; the
    // thread's end then tells the panel, which must not stay busy.
    auto answered = std::make_shared<bool>(false);
    auto finish = [answered, done](std::optional<core::AiText> r) {
      if (*answered) return;
      *answered = true;
      done(std::move(r));
    };
    TaskHandlers<core::AiText> handlers;
    handlers.on_done = [finish](core::AiText result) { finish(std::move(result)); };
    handlers.on_fail = [finish](const QString& error) {
      finish(core::AiText{{}, error.toStdString()});
    };
    TaskThread* task =
        _start_task([work](TaskThread&) { return work(); }, std::move(handlers), busy_text);
    if (!task) return false;
    connect(task, &QThread::finished, this, [finish] { finish(std::nullopt); },
            Qt::QueuedConnection);
    // A task that ended before the connection: its reports are already queued,
    // so this comes after them.
    if (task->isFinished()) QTimer::singleShot(0, this, [finish] { finish(std::nullopt); });
    return true;
  };
  runner.open_login = [this] {
    if (!account_.run_login_dialog) return false;
    open_login();
    return true;
  };
  editor->ai_panel()->set_runner(std::move(runner));
}

}  // namespace tramelo::app
