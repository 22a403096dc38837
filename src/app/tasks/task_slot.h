// Task slots: each holds at most one running TaskThread.
//
// The workbench page owns a PageTaskSlot (folder loads, compiles, workbooks,
// rename, USB); the main window owns the one SharedTaskSlot for every other
// page and window (viewer scans, previews, cloud requests and sync runs, the
// start-up sign-in check, AI requests). The two are independent. A dialog
// with work of its own (the update download) owns a slot too.
//
// A task is a function that returns its result (or nothing) and throws on
// failure; the result moves to the interface thread as it is, typed:
//
//   slot->start([folder](TaskThread& t) { return core::scan(folder, t.progress()); },
//               TaskHandlers<core::ScanResult>{
//                   .on_progress = [this](const QString& s) { status(s); },
//                   .on_done = [this](core::ScanResult r) { show(r); },
//                   .on_fail = [this](const QString& error) { toast(error); }});
//
// Starting a task while the slot holds a running one:
//  - with allow_cancel_current (the default): the running task is cancelled
//    and waited for on the interface thread, 2000 ms (page) or 2500 ms
//    (shared). If it has not ended by then, a toast says so and nothing starts;
//  - without: a toast says a task is running and nothing starts.
// Handlers run on the interface thread. Reports of a task that is no longer
// the slot's current one, or that was cancelled, are dropped. An exception
// thrown by a handler is caught and logged; the slot is freed all the same
// when the task's thread ends.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "app/tasks/task_thread.h"

namespace tramelo::app {

// What a task function returns.
template <typename Work>
using TaskResult = std::invoke_result_t<Work&, TaskThread&>;

template <typename R>
struct TaskDone {
  using Fn = std::function<void(R)>;
};
template <>
struct TaskDone<void> {
  using Fn = std::function<void()>;
};
template <typename R>
using TaskDoneFn = typename TaskDone<R>::Fn;

// A task's handlers; any may be left empty. `on_done` gets the function's
// result; `on_fail` the message of what it threw.
template <typename R>
struct TaskHandlers {
  std::function<void(const QString& text)> on_progress;
  std::function<void(qint64 index, qint64 count)> on_item;
  std::function<void(double fraction)> on_fraction;
  std::function<void(int index, const QString& status)> on_file_status;
  std::function<void(const QVariant& data)> on_payload;
  TaskDoneFn<R> on_done;
  std::function<void(const QString& error)> on_fail;
};

// A typed task with its result type taken out: the function keeps the
// result beside the task, the done handler takes it from there.
struct ErasedTask {
  TaskThread::Function work;
  TaskHandlers<void> handlers;
};

template <typename R, typename Work>
ErasedTask erase_task(Work work, TaskHandlers<R> h) {
  ErasedTask e;
  e.handlers.on_progress = std::move(h.on_progress);
  e.handlers.on_item = std::move(h.on_item);
  e.handlers.on_fraction = std::move(h.on_fraction);
  e.handlers.on_file_status = std::move(h.on_file_status);
  e.handlers.on_payload = std::move(h.on_payload);
  e.handlers.on_fail = std::move(h.on_fail);
  if constexpr (std::is_void_v<R>) {
    e.work = [work = std::move(work)](TaskThread& t) mutable { work(t); };
    e.handlers.on_done = std::move(h.on_done);
  } else {
    // Written on the task's thread before `finished_ok` is queued, read on
    // the interface thread after it arrived: the queued signal orders the two.
    auto kept = std::make_shared<std::optional<R>>();
    e.work = [work = std::move(work), kept](TaskThread& t) mutable { kept->emplace(work(t)); };
    if (h.on_done)
      e.handlers.on_done = [kept, done = std::move(h.on_done)] {
        if (*kept) done(std::move(**kept));
      };
  }
  return e;
}

// What every slot shares: the current task, the wait before replacing it,
// dropping stale reports and the clean-up when its thread ends.
class TaskSlot : public QObject {
  Q_OBJECT
 public:
  using Toast = std::function<void(const QString&)>;

  // `wait_ms`: how long a start waits for a cancelled task to end. `toast`
  // shows the refusal texts.
  TaskSlot(int wait_ms, Toast toast, QObject* parent);
  ~TaskSlot() override;

  TaskThread* current() const { return current_; }
  bool is_running() const { return current_ && current_->isRunning(); }

  // Cancels the current task and waits up to `wait_ms` (the slot's own wait
  // when negative) for its thread to end. True when no task runs afterwards.
  bool stop(int wait_ms = -1);

 signals:
  // The current task's thread ended and the slot is empty again; emitted
  // after that task's result or failure handler ran.
  void released();

 protected:
  // Makes room (or refuses with a toast: `busy_text` instead of the generic
  // texts when given), creates the task, connects its handlers and starts it.
  TaskThread* start_erased(ErasedTask task, const QString& busy_text, bool allow_cancel_current);
  // Called when a start refused or launched; the shared slot keeps its
  // busy text.
  virtual void launched(const QString& busy_text) { (void)busy_text; }
  virtual void guard_error(const char* where) = 0;
  const Toast& toast_fn() const { return toast_; }

 private:
  bool make_room(bool allow_cancel_current, const QString& busy_text);
  bool accepts(const QPointer<TaskThread>& task, quint64 id, bool is_result) const;
  template <typename Fn, typename... Args>
  void deliver(const QPointer<TaskThread>& task, quint64 id, bool is_result, const Fn& fn,
               const char* where, Args&&... args) {
    if (!fn || !accepts(task, id, is_result)) return;
    try {
      fn(std::forward<Args>(args)...);
    } catch (...) {
      guard_error(where);
    }
  }
  void on_thread_finished(TaskThread* task);

  int wait_ms_;
  Toast toast_;
  QPointer<TaskThread> current_;
  quint64 current_id_ = 0;
};

// The workbench page's slot.
class PageTaskSlot : public TaskSlot {
  Q_OBJECT
 public:
  static constexpr int WAIT_MS = 2000;
  // `context`: the page. Handlers are disconnected when it is destroyed, so a
  // report never reaches a page that no longer exists. `wait_ms`: for an
  // owner other than the workbench.
  explicit PageTaskSlot(QObject* context, Toast toast, int wait_ms = WAIT_MS);

  // Refusals: "有任务正在收尾，请稍候" / "有任务正在进行中，请稍候".
  template <typename Work, typename R = TaskResult<Work>>
  TaskThread* start(Work work, TaskHandlers<R> handlers = {}, bool allow_cancel_current = true) {
    return start_erased(erase_task<R>(std::move(work), std::move(handlers)), {},
                        allow_cancel_current);
  }

 protected:
  void guard_error(const char* where) override;
};

// The main window's shared slot.
class SharedTaskSlot : public TaskSlot {
  Q_OBJECT
 public:
  static constexpr int WAIT_MS = 2500;
  SharedTaskSlot(QObject* parent, Toast toast);

  // `busy_msg`, when given, is toasted at the start and replaces the generic
  // refusal texts.
  template <typename Work, typename R = TaskResult<Work>>
  TaskThread* start(Work work, TaskHandlers<R> handlers = {}, const QString& busy_msg = {},
                    bool allow_cancel_current = true) {
    return start_erased(erase_task<R>(std::move(work), std::move(handlers)), busy_msg,
                        allow_cancel_current);
  }
  const QString& busy_text() const { return busy_text_; }

 protected:
  void launched(const QString& busy_text) override;
  void guard_error(const char* where) override;

 private:
  QString busy_text_;
};

// A task outside any slot, for work that must not wait for one or replace
// what runs there (a sign-in request, reading dropped files, the dashboard's
// statistics). Handlers run on `context`'s thread while it exists; the task
// is never cancelled, owns itself and is deleted when its thread ends.
TaskThread* start_erased_detached(QObject* context, ErasedTask task,
                                  QThread::Priority priority = QThread::InheritPriority);

template <typename Work, typename R = TaskResult<Work>>
TaskThread* start_detached_task(QObject* context, Work work, TaskHandlers<R> handlers = {},
                                QThread::Priority priority = QThread::InheritPriority) {
  return start_erased_detached(context, erase_task<R>(std::move(work), std::move(handlers)),
                               priority);
}

}  // namespace tramelo::app
