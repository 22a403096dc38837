#include "app/tasks/task_thread.h"

#include <exception>

#include "app/startup/crash_logger.h"
#include "core/config/app_config.h"

namespace tramelo::app {

namespace {
std::atomic<quint64> g_next_id{1};
std::atomic<int> g_running{0};
}  // namespace

TaskThread::TaskThread(Function function, QObject* parent)
    : QThread(parent), function_(std::move(function)), id_(g_next_id.fetch_add(1)) {}

TaskThread::~TaskThread() = default;

int TaskThread::running_count() { return g_running.load(); }

void TaskThread::emit_progress(const QString& text) {
  if (!is_cancelled()) emit progress(id_, text);
}
void TaskThread::emit_progress(const std::string& utf8_text) {
  emit_progress(QString::fromStdString(utf8_text));
}
void TaskThread::emit_file_status(int index, const QString& status) {
  if (!is_cancelled()) emit file_status(id_, index, status);
}
void TaskThread::emit_file_status(int index, const std::string& utf8_status) {
  emit_file_status(index, QString::fromStdString(utf8_status));
}
void TaskThread::emit_file_info(int index, const QVariant& info) {
  if (!is_cancelled()) emit file_info(id_, index, info);
}
void TaskThread::emit_payload(const QVariant& data) {
  if (!is_cancelled()) emit payload(id_, data);
}

void TaskThread::run() {
  struct Running {
    Running() { g_running.fetch_add(1); }
    ~Running() { g_running.fetch_sub(1); }
  } running;

  QVariant result;
  try {
    result = function_(*this);
  } catch (...) {
    const ErrorText error = describe_current_exception();
    // No stack survives the unwinding in C++; the type and the task say where.
    core::_slog("TaskThread EXC: " + error.message + "\n" + error.type + " in task " +
                std::to_string(id_));
    if (!is_cancelled()) emit failed(id_, QString::fromStdString(error.message));
    return;
  }
  if (!is_cancelled() || delivers_result_when_cancelled()) emit finished_ok(id_, result);
}

}  // namespace tramelo::app
