// One slow piece of interface work on a background thread.
//
// A task function runs once on its own thread and gets the task itself, to
// report through progress() or the emit_* methods and to poll is_cancelled().
// Everything it reports reaches the interface thread as queued signals tagged
// with the task's id; the task slots (task_slot.h) turn those into handler
// calls, hand the function's typed result to the done handler, and drop the
// reports of tasks that were replaced or cancelled. Pages start tasks through
// a slot, never a TaskThread of their own:
//
//   main_window->_start_task(
//       [dirs](TaskThread& t) { return core::collect_pattern_items(dirs, t.progress()); },
//       TaskHandlers<std::vector<core::PatternItem>>{
//           .on_done = [this](std::vector<core::PatternItem> items) { ... }});
//
// Cancellation is cooperative: a task is asked to stop, never killed. From the
// moment of the cancel nothing it emits is reported, and its result is
// dropped, unless the function called deliver_result_when_cancelled().
#pragma once

#include <QString>
#include <QThread>
#include <QVariant>
#include <atomic>
#include <functional>
#include <string>

#include "core/config/progress.h"

namespace tramelo::app {

class TaskThread : public QThread {
  Q_OBJECT
 public:
  // The work. Its result, if any, is kept by whoever created the task (see
  // task_slot.h); returning emits `finished_ok`, an exception thrown emits
  // `failed` with its message.
  using Function = std::function<void(TaskThread&)>;

  // Create tasks on the interface thread; ids count up from 1 for the run.
  explicit TaskThread(Function function, QObject* parent = nullptr);
  ~TaskThread() override;

  quint64 task_id() const { return id_; }

  // Sets the cancelled flag; nothing else.
  void cancel() { cancelled_.store(true); }
  bool is_cancelled() const { return cancelled_.load(); }

  // Called by a task function that stops early on a cancel but whose partial
  // result must still be shown (a paused synchronisation shows what it did):
  // its `finished_ok` is then emitted and delivered although it was
  // cancelled. Progress reports after the cancel stay silent.
  void deliver_result_when_cancelled() { deliver_when_cancelled_.store(true); }
  bool delivers_result_when_cancelled() const { return deliver_when_cancelled_.load(); }

  // The delegate core work takes (core/config/progress.h): its status goes
  // out as `progress`, its items as `item`, its fraction as `fraction`, and
  // it is cancelled with this task. Valid while the task runs.
  const core::Progress& progress() const { return progress_; }

  // Each emits its signal only while the task is not cancelled.
  void emit_progress(const QString& text);
  void emit_progress(const std::string& utf8_text);
  void emit_file_status(int index, const QString& status);
  void emit_file_status(int index, const std::string& utf8_status);
  void emit_payload(const QVariant& data);
  void emit_item(qint64 index, qint64 count);
  void emit_fraction(double fraction);

  // Tasks whose threads are still running, over all slots (start-up and quit
  // use it to decide how the process may end).
  static int running_count();

 signals:
  void progress_text(quint64 id, const QString& text);
  void file_status(quint64 id, int index, const QString& status);
  void payload(quint64 id, const QVariant& data);
  void item(quint64 id, qint64 index, qint64 count);
  void fraction(quint64 id, double fraction);
  void finished_ok(quint64 id);
  void failed(quint64 id, const QString& error);

 protected:
  void run() override;

 private:
  Function function_;
  quint64 id_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> deliver_when_cancelled_{false};
  core::Progress progress_;
};

}  // namespace tramelo::app
