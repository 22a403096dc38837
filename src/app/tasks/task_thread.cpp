/*
 * Runs one function on its own thread and turns what it reports, returns or throws into signals
 * that carry the task's id. The function reports through the emit methods or the callbacks in
 * progress_, which lead to the same methods. Cancelling is a flag that the function has to look
 * at; once set, it also silences the reports.
 */
#include "app/tasks/task_thread.h"

#include <exception>

#include "app/startup/crash_logger.h"
#include "core/config/app_config.h"

namespace tramelo::app {

namespace {
// Starts at 1, so the 0 a slot begins with matches no task.
std::atomic<quint64> g_next_id{1};
std::atomic<int> g_running{0};
}  // namespace

TaskThread::TaskThread(Function function, QObject* parent)
    : QThread(parent), function_(std::move(function)), id_(g_next_id.fetch_add(1)) {
  progress_.on_status = [this](const std::string& text) { emit_progress(text); };
  progress_.on_item = [this](std::size_t index, std::size_t count) {
    emit_item(static_cast<qint64>(index), static_cast<qint64>(count));
  };
  progress_.on_fraction = [this](double f) { emit_fraction(f); };
  progress_.is_cancelled = [this] { return is_cancelled(); };
}

TaskThread::~TaskThread() = default;

int TaskThread::running_count() { return g_running.load(); }

void TaskThread::emit_progress(const QString& text) {
  // Tested when sending; a cancel can still come while the signal is queued, so the slot tests
  // again on arrival.
  if (!is_cancelled()) emit progress_text(id_, text);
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
void TaskThread::emit_payload(const QVariant& data) {
  if (!is_cancelled()) emit payload(id_, data);
}
void TaskThread::emit_item(qint64 index, qint64 count) {
  if (!is_cancelled()) emit item(id_, index, count);
}
void TaskThread::emit_fraction(double f) {
  if (!is_cancelled()) emit fraction(id_, f);
}

void TaskThread::run() {
  // Counts down on every way out of run, the return after a failure included.
  struct Running {
    Running() { g_running.fetch_add(1); }
    ~Running() { g_running.fetch_sub(1); }
  } running;

  try {
    function_(*this);
  } catch (...) {
    const ErrorText error = describe_current_exception();
    // No stack survives the unwinding in C++; the type and the task say where.
    core::_slog("TaskThread EXC: " + error.message + "\n" + error.type + " in task " +
                std::to_string(id_));
    // A cancelled task that throws is logged but reports no failure.
    if (!is_cancelled()) emit failed(id_, QString::fromStdString(error.message));
    return;
  }
  // Carries no result, only the id. A cancelled task may end with neither finished_ok nor failed;
  // QThread::finished still frees its slot.
  if (!is_cancelled() || delivers_result_when_cancelled()) emit finished_ok(id_);
}

}  // namespace tramelo::app
