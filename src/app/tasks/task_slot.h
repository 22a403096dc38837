// Task slots: each holds at most one running TaskThread.
//
// The workbench page owns a PageTaskSlot (folder loads, compiles, workbooks,
// rename, USB); the main window owns the one SharedTaskSlot for every other
// page and window (viewer scans, previews, cloud requests and sync runs, the
// start-up sign-in check, AI requests). The two are independent.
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

#include "app/tasks/task_thread.h"

namespace tramelo::app {

// Handlers of the workbench slot; any may be left empty.
struct PageTaskHandlers {
  std::function<void(const QString& text)> on_progress;
  std::function<void(int index, const QString& status)> on_file_status;
  std::function<void(int index, const QVariant& info)> on_file_info;
  std::function<void(const QVariant& data)> on_payload;
  std::function<void(const QVariant& result)> on_done;
  std::function<void(const QString& error)> on_fail;
};

// Handlers of the shared slot; each gets the task id first. Any may be empty.
struct SharedTaskHandlers {
  std::function<void(quint64 id, const QString& text)> on_progress;
  std::function<void(quint64 id, const QVariant& result)> on_ok;
  std::function<void(quint64 id, const QString& error)> on_err;
  std::function<void(quint64 id, int index, const QVariant& info)> file_info_cb;
  std::function<void(quint64 id, int index, const QString& status)> file_status_cb;
  std::function<void(quint64 id, const QVariant& data)> payload_cb;
};

// What both slots share: the current task, the wait before replacing it,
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
  // Step 1 of a start: makes room or refuses with a toast. `busy_text` is
  // what a refusal shows instead of the generic texts (empty: generic).
  bool make_room(bool allow_cancel_current, const QString& busy_text);
  // Creates the task, takes it into the slot and connects clean-up; the
  // caller connects handlers and then calls launch().
  TaskThread* create(TaskThread::Function function);
  void launch(TaskThread* task);
  // Wraps a handler call: drops stale and cancelled reports, guards errors.
  bool accepts(const QPointer<TaskThread>& task, quint64 id, bool is_result) const;
  virtual void guard_error(const char* where) = 0;
  const Toast& toast_fn() const { return toast_; }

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

 private:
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
  // report never reaches a page that no longer exists.
  explicit PageTaskSlot(QObject* context, Toast toast);

  // Refusals: "有任务正在收尾，请稍候" / "有任务正在进行中，请稍候".
  TaskThread* start(TaskThread::Function function, PageTaskHandlers handlers,
                    bool allow_cancel_current = true);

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
  TaskThread* start(TaskThread::Function function, SharedTaskHandlers handlers,
                    const QString& busy_msg = {}, bool allow_cancel_current = true);
  const QString& busy_text() const { return busy_text_; }

 protected:
  void guard_error(const char* where) override;

 private:
  QString busy_text_;
};

}  // namespace tramelo::app
