// One slow piece of interface work on a background thread.
//
// A task function runs once on its own thread and gets the task itself, to
// report through the emit_* methods and to poll is_cancelled(). Everything it
// reports reaches the interface thread as queued signals tagged with the
// task's id; the task slots (task_slot.h) turn those into handler calls and
// drop the reports of tasks that were replaced or cancelled.
//
//   auto* task = main_window->_start_task(
//       [folder](TaskThread& t) -> QVariant {
//         for (...) {
//           if (t.is_cancelled()) return {};
//           t.emit_progress("...");
//         }
//         return count;
//       },
//       {.on_ok = [this](quint64, const QVariant& r) { ... }});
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

namespace tramelo::app {

class TaskThread : public QThread {
  Q_OBJECT
 public:
  // The value returned becomes `finished_ok`'s result; an exception thrown
  // becomes `failed` with its message.
  using Function = std::function<QVariant(TaskThread&)>;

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

  // Each emits its signal only while the task is not cancelled.
  void emit_progress(const QString& text);
  void emit_progress(const std::string& utf8_text);
  void emit_file_status(int index, const QString& status);
  void emit_file_status(int index, const std::string& utf8_status);
  void emit_file_info(int index, const QVariant& info);
  void emit_payload(const QVariant& data);

  // Tasks whose threads are still running, over all slots (start-up and quit
  // use it to decide how the process may end).
  static int running_count();

 signals:
  void progress(quint64 id, const QString& text);
  void file_status(quint64 id, int index, const QString& status);
  void file_info(quint64 id, int index, const QVariant& info);
  void payload(quint64 id, const QVariant& data);
  void finished_ok(quint64 id, const QVariant& result);
  void failed(quint64 id, const QString& error);

 protected:
  void run() override;

 private:
  Function function_;
  quint64 id_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> deliver_when_cancelled_{false};
};

}  // namespace tramelo::app
