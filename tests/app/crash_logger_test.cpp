#include "app/startup/crash_logger.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <stdexcept>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <thread>

#include "app_test.h"
#include "platform/text.h"
#include "support/sim_env.h"
#include "support/temp_dir.h"

using namespace tramelo::app;

namespace {
std::string crash_log() {
  return tramelo::test::read_text(tramelo::platform::u8path(crash_log_path()));
}
}  // namespace

class CrashLoggerTest : public QObject {
  Q_OBJECT
  std::unique_ptr<tramelo::test::SimEnv> env_;

 private slots:
  void init() {
    // No Desktop folder: the crash log creates it.
    env_ = std::make_unique<tramelo::test::SimEnv>(false, false);
  }
  void cleanup() { env_.reset(); }

  // Errors escaping a button handler or a timer are written as EXCEPT blocks
  // and the program goes on handling events.
  void handler_errors_are_logged_and_the_program_goes_on() {
    QPushButton button("go");
    QObject::connect(&button, &QPushButton::clicked,
                     [] { throw std::runtime_error("button handler failed"); });
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    QTimer::singleShot(0, [] { throw std::logic_error("timer failed"); });
    bool later = false;
    QTimer::singleShot(10, [&] { later = true; });
    QTRY_VERIFY(later);

    const std::string log = crash_log();
    QVERIFY(log.find("[EXCEPT] =====\n") != std::string::npos);
    QVERIFY(log.find("button handler failed") != std::string::npos);
    QVERIFY(log.find("timer failed") != std::string::npos);
    QVERIFY(log.rfind("\n\n") == log.size() - 2);  // blocks end with an empty line
  }

  void thread_errors_are_logged_as_thread_blocks() {
    std::thread t([] {
      run_thread_body("topmost keeper", [] { throw std::runtime_error("lost the window"); });
    });
    t.join();
    const std::string log = crash_log();
    QVERIFY(log.find("[THREAD_EXCEPT] =====\nThread: topmost keeper\n") != std::string::npos);
    QVERIFY(log.find("lost the window") != std::string::npos);
    // The record says where: a stack of several frames follows the error.
    const auto stack = log.find("\nstack:\n");
    QVERIFY(stack != std::string::npos);
    int frames = 0;
    for (auto at = log.find("\n  #", stack); at != std::string::npos; at = log.find("\n  #", at + 1))
      ++frames;
    QVERIFY2(frames >= 3, log.c_str());
  }

#ifndef _WIN32
  // A hard crash leaves a record with its stack, and the process still ends
  // by the signal.
  void a_fatal_signal_leaves_a_record() {
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
      _install_crash_logger();
      std::raise(SIGSEGV);
      std::_Exit(0);  // not reached
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGSEGV);
    const std::string log = crash_log();
    QVERIFY2(log.find("[FATAL] =====\n") != std::string::npos, log.c_str());
    QVERIFY(log.find("fatal signal " + std::to_string(SIGSEGV)) != std::string::npos);
    QVERIFY(log.find("\nstack:\n") != std::string::npos);
  }
#endif
};

static tramelo::test::RegisterAppTest<CrashLoggerTest> reg;
#include "crash_logger_test.moc"
