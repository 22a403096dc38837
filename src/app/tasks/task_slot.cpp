/*
 * Runs a task on its own thread and brings its reports back to the thread of the slot. A start
 * first makes room, then records the task and its id, connects the handlers and only then starts
 * the thread. Reports pass accepts, which checks the id and the cancel flag, before their handler
 * runs under a guard. When the thread ends, the slot is emptied and released is emitted. Detached
 * tasks use the same connections without the id and cancel checks.
 */
#include "app/tasks/task_slot.h"

#include <cstdio>

#include "app/startup/crash_logger.h"
#include "core/config/app_config.h"

namespace tramelo::app {

namespace {
const char* const FINISHING_TEXT = "有任务正在收尾，请稍候";
const char* const RUNNING_TEXT = "有任务正在进行中，请稍候";

// Connects every report of `task` to its handler on `receiver`'s thread;
// `deliver(id, is_result, handler, where, args...)` decides and guards.
template <typename Deliver>
void connect_handlers(TaskThread* task, QObject* receiver, const TaskHandlers<void>& h,
                      Deliver deliver) {
  // Each lambda holds its own copy of the handlers, so they outlive the ErasedTask they came from.
  // The task emits on its own thread, so Qt queues the reports to the receiver's thread and keeps
  // their order.
  QObject::connect(task, &TaskThread::progress_text, receiver,
                   [h, deliver](quint64 id, const QString& text) {
                     deliver(id, false, h.on_progress, "progress", text);
                   });
  QObject::connect(task, &TaskThread::item, receiver,
                   [h, deliver](quint64 id, qint64 index, qint64 count) {
                     deliver(id, false, h.on_item, "item", index, count);
                   });
  QObject::connect(task, &TaskThread::fraction, receiver, [h, deliver](quint64 id, double f) {
    deliver(id, false, h.on_fraction, "fraction", f);
  });
  QObject::connect(task, &TaskThread::file_status, receiver,
                   [h, deliver](quint64 id, int index, const QString& status) {
                     deliver(id, false, h.on_file_status, "file_status", index, status);
                   });
  QObject::connect(task, &TaskThread::payload, receiver,
                   [h, deliver](quint64 id, const QVariant& data) {
                     deliver(id, false, h.on_payload, "payload", data);
                   });
  // The one report passed with is_result true: a cancelled task may still deliver its result if it
  // asks to, but not its progress or a failure.
  QObject::connect(task, &TaskThread::finished_ok, receiver,
                   [h, deliver](quint64 id) { deliver(id, true, h.on_done, "done"); });
  QObject::connect(task, &TaskThread::failed, receiver,
                   [h, deliver](quint64 id, const QString& error) {
                     deliver(id, false, h.on_fail, "fail", error);
                   });
}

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
  // Blocks the calling thread, so the queued finished signal is handled only later, and current_
  // may still point at the ended task after a true return. False means the time ran out: the task
  // is cancelled but still running. stop(0) asks without waiting.
  return current_->wait(static_cast<unsigned long>(wait_ms < 0 ? wait_ms_ : wait_ms));
}

bool TaskSlot::make_room(bool allow_cancel_current, const QString& busy_text) {
  // Asks the thread, not just current_: a task whose thread has ended no longer blocks a start,
  // even while its finished signal is still queued.
  if (!is_running()) return true;
  if (allow_cancel_current) {
    if (stop()) return true;
    // The cancelled task stays in the slot; a later start succeeds once its thread has ended.
    if (toast_) toast_(busy_text.isEmpty() ? QString(FINISHING_TEXT) : busy_text);
    return false;
  }
  if (toast_) toast_(busy_text.isEmpty() ? QString(RUNNING_TEXT) : busy_text);
  return false;
}

TaskThread* TaskSlot::start_erased(ErasedTask erased, const QString& busy_text,
                                   bool allow_cancel_current) {
  if (!make_room(allow_cancel_current, busy_text)) return nullptr;
  auto* task = new TaskThread(std::move(erased.work));
  // The task and its id are recorded before the thread starts, so even the first report matches
  // current_id_.
  current_ = task;
  current_id_ = task->task_id();
  connect(task, &QThread::finished, this, [this, task] { on_thread_finished(task); });
  // This connection does not involve the slot, so the task is still deleted when the slot goes
  // first.
  connect(task, &QThread::finished, task, &QObject::deleteLater);
  // Becomes null when the task is deleted, so accepts never reads the cancel flag of a dead
  // object.
  const QPointer<TaskThread> t(task);
  // Connections live as long as this slot, a child of its owner: an owner
  // that is gone gets no more reports.
  connect_handlers(task, this, erased.handlers,
                   [this, t](quint64 id, bool is_result, const auto& fn, const char* where,
                             auto&&... args) {
                     deliver(t, id, is_result, fn, where, std::forward<decltype(args)>(args)...);
                   });
  launched(busy_text);
  task->start();
  return task;
}

bool TaskSlot::accepts(const QPointer<TaskThread>& task, quint64 id, bool is_result) const {
  // If task 7 was replaced by task 8, a report of 7 still in the queue arrives with id 7 while
  // current_id_ is 8, and is dropped.
  if (id != current_id_) return false;
  // A report already on its way when the task was cancelled is dropped here,
  // so nothing of a cancelled task reaches the screen after the cancel.
  if (task && task->is_cancelled() && !(is_result && task->delivers_result_when_cancelled()))
    return false;
  return true;
}

void TaskSlot::on_thread_finished(TaskThread* task) {
  // The finished signal of a replaced task arrives after its successor is in place. Without this
  // check it would clear current_ and emit released while the new task runs.
  if (task != current_.data()) return;  // a replaced task leaves the slot alone
  current_ = nullptr;
  emit released();
}

// ---- page slot ----

PageTaskSlot::PageTaskSlot(QObject* context, Toast toast, int wait_ms)
    : TaskSlot(wait_ms, std::move(toast), context) {}

// Must be called inside a catch block, as deliver does: the text comes from the exception being
// handled.
void PageTaskSlot::guard_error(const char* where) {
  const ErrorText e = describe_current_exception();
  std::fprintf(stderr, "page task cb EXC: %s\n%s in %s handler\n", e.message.c_str(),
               e.type.c_str(), where);
}

// ---- shared slot ----

SharedTaskSlot::SharedTaskSlot(QObject* parent, Toast toast)
    : TaskSlot(WAIT_MS, std::move(toast), parent) {
  // A replaced task emits no released, so this cannot wipe the busy text of its successor.
  connect(this, &TaskSlot::released, this, [this] { busy_text_.clear(); });
}

void SharedTaskSlot::launched(const QString& busy_msg) {
  // Stored even when empty, since a replaced task leaves its text behind.
  busy_text_ = busy_msg;
  if (!busy_msg.isEmpty() && toast_fn()) toast_fn()(busy_msg);
}

void SharedTaskSlot::guard_error(const char* where) {
  const ErrorText e = describe_current_exception();
  core::_slog("shared task cb EXC: " + e.message + "\n" + e.type + " in " + where + " handler");
}

// ---- tasks outside a slot ----

TaskThread* start_erased_detached(QObject* context, ErasedTask erased,
                                  QThread::Priority priority) {
  auto* task = new TaskThread(std::move(erased.work));
  QObject::connect(task, &QThread::finished, task, &QObject::deleteLater);
  // With `context` as the receiver, its destruction drops the connections and the task runs on
  // without reporting. There is no current task to compare with, so only an empty handler is
  // skipped.
  connect_handlers(task, context, erased.handlers,
                   [](quint64, bool, const auto& fn, const char* where, auto&&... args) {
                     if (!fn) return;
                     try {
                       fn(std::forward<decltype(args)>(args)...);
                     } catch (...) {
                       const ErrorText e = describe_current_exception();
                       core::_slog("task cb EXC: " + e.message + "\n" + e.type + " in " + where +
                                   " handler");
                     }
                   });
  // Started last, so no report is sent before its handler is connected.
  task->start(priority);
  return task;
}

}  // namespace tramelo::app
