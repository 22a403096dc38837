#include "app/tasks/task_slot.h"

#include <cstdio>

#include "app/startup/crash_logger.h"
#include "core/config/app_config.h"

namespace tramelo::app {

namespace {
const char* const FINISHING_TEXT = "有任务正在收尾，请稍候";
const char* const RUNNING_TEXT = "有任务正在进行中，请稍候";
}  // namespace

TaskSlot::TaskSlot(int wait_ms, Toast toast, QObject* parent)
    : QObject(parent), wait_ms_(wait_ms), toast_(std::move(toast)) {}

TaskSlot::~TaskSlot() {
  // A task still running when its slot goes (the program quits) is asked to
  // stop; it keeps its own object until its thread ends.
  if (current_) current_->cancel();
}

bool TaskSlot::stop(int wait_ms) {
  if (!current_) return true;
  current_->cancel();
  return current_->wait(static_cast<unsigned long>(wait_ms < 0 ? wait_ms_ : wait_ms));
}

bool TaskSlot::make_room(bool allow_cancel_current, const QString& busy_text) {
  if (!is_running()) return true;
  if (allow_cancel_current) {
    if (stop()) return true;
    if (toast_) toast_(busy_text.isEmpty() ? QString(FINISHING_TEXT) : busy_text);
    return false;
  }
  if (toast_) toast_(busy_text.isEmpty() ? QString(RUNNING_TEXT) : busy_text);
  return false;
}

TaskThread* TaskSlot::create(TaskThread::Function function) {
  auto* task = new TaskThread(std::move(function));
  current_ = task;
  current_id_ = task->task_id();
  connect(task, &QThread::finished, this, [this, task] { on_thread_finished(task); });
  connect(task, &QThread::finished, task, &QObject::deleteLater);
  return task;
}

void TaskSlot::launch(TaskThread* task) { task->start(); }

bool TaskSlot::accepts(const QPointer<TaskThread>& task, quint64 id, bool is_result) const {
  if (id != current_id_) return false;
  // A report already on its way when the task was cancelled is dropped here,
  // so nothing of a cancelled task reaches the screen after the cancel.
  if (task && task->is_cancelled() && !(is_result && task->delivers_result_when_cancelled()))
    return false;
  return true;
}

void TaskSlot::on_thread_finished(TaskThread* task) {
  if (task != current_.data()) return;  // a replaced task leaves the slot alone
  current_ = nullptr;
  emit released();
}

// ---- page slot ----

PageTaskSlot::PageTaskSlot(QObject* context, Toast toast)
    : TaskSlot(WAIT_MS, std::move(toast), context) {}

TaskThread* PageTaskSlot::start(TaskThread::Function function, PageTaskHandlers h,
                                bool allow_cancel_current) {
  if (!make_room(allow_cancel_current, {})) return nullptr;
  TaskThread* task = create(std::move(function));
  const QPointer<TaskThread> t(task);
  // Connections live as long as this slot, a child of the page: a page that
  // is gone gets no more reports.
  connect(task, &TaskThread::progress, this, [this, t, h](quint64 id, const QString& text) {
    deliver(t, id, false, h.on_progress, "progress", text);
  });
  connect(task, &TaskThread::file_status, this,
          [this, t, h](quint64 id, int index, const QString& status) {
            deliver(t, id, false, h.on_file_status, "file_status", index, status);
          });
  connect(task, &TaskThread::file_info, this,
          [this, t, h](quint64 id, int index, const QVariant& info) {
            deliver(t, id, false, h.on_file_info, "file_info", index, info);
          });
  connect(task, &TaskThread::payload, this, [this, t, h](quint64 id, const QVariant& data) {
    deliver(t, id, false, h.on_payload, "payload", data);
  });
  connect(task, &TaskThread::finished_ok, this, [this, t, h](quint64 id, const QVariant& r) {
    deliver(t, id, true, h.on_done, "done", r);
  });
  connect(task, &TaskThread::failed, this, [this, t, h](quint64 id, const QString& error) {
    deliver(t, id, false, h.on_fail, "fail", error);
  });
  launch(task);
  return task;
}

void PageTaskSlot::guard_error(const char* where) {
  const ErrorText e = describe_current_exception();
  std::fprintf(stderr, "page task cb EXC: %s\n%s in %s handler\n", e.message.c_str(),
               e.type.c_str(), where);
}

// ---- shared slot ----

SharedTaskSlot::SharedTaskSlot(QObject* parent, Toast toast)
    : TaskSlot(WAIT_MS, std::move(toast), parent) {
  connect(this, &TaskSlot::released, this, [this] { busy_text_.clear(); });
}

TaskThread* SharedTaskSlot::start(TaskThread::Function function, SharedTaskHandlers h,
                                  const QString& busy_msg, bool allow_cancel_current) {
  if (!make_room(allow_cancel_current, busy_msg)) return nullptr;
  TaskThread* task = create(std::move(function));
  const QPointer<TaskThread> t(task);
  connect(task, &TaskThread::progress, this, [this, t, h](quint64 id, const QString& text) {
    deliver(t, id, false, h.on_progress, "progress", id, text);
  });
  connect(task, &TaskThread::file_status, this,
          [this, t, h](quint64 id, int index, const QString& status) {
            deliver(t, id, false, h.file_status_cb, "file_status", id, index, status);
          });
  connect(task, &TaskThread::file_info, this,
          [this, t, h](quint64 id, int index, const QVariant& info) {
            deliver(t, id, false, h.file_info_cb, "file_info", id, index, info);
          });
  connect(task, &TaskThread::payload, this, [this, t, h](quint64 id, const QVariant& data) {
    deliver(t, id, false, h.payload_cb, "payload", id, data);
  });
  connect(task, &TaskThread::finished_ok, this, [this, t, h](quint64 id, const QVariant& r) {
    deliver(t, id, true, h.on_ok, "ok", id, r);
  });
  connect(task, &TaskThread::failed, this, [this, t, h](quint64 id, const QString& error) {
    deliver(t, id, false, h.on_err, "err", id, error);
  });
  busy_text_ = busy_msg;
  if (!busy_msg.isEmpty() && toast_fn()) toast_fn()(busy_msg);
  launch(task);
  return task;
}

void SharedTaskSlot::guard_error(const char* where) {
  const ErrorText e = describe_current_exception();
  core::_slog("shared task cb EXC: " + e.message + "\n" + e.type + " in " + where + " handler");
}

}  // namespace tramelo::app
