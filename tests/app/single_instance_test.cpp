#include "app/startup/single_instance.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <cstring>

#include "app/shell/main_window.h"
#include "app/shell/wake_listener.h"
#include "app_test.h"
#include "platform/sim/desktop.h"
#include "platform/text.h"
#include "support/sim_env.h"
#include "support/temp_dir.h"

using namespace tramelo::app;
namespace pf = tramelo::platform;

namespace {
std::string wake_log() {
  return tramelo::test::read_text(tramelo::platform::u8path(wake_log_path()));
}
}  // namespace

class SingleInstanceTest : public QObject {
  Q_OBJECT
  std::unique_ptr<tramelo::test::SimEnv> env_;

 private slots:
  void init() { env_ = std::make_unique<tramelo::test::SimEnv>(false); }
  void cleanup() {
    env_.reset();
    MainWindow::set_tray_probe(nullptr);
  }

  // The real program started a second time on the same desktop wakes the
  // running instance out of the tray, at its saved place and size, and ends
  // with exit code 0.
  void second_process_wakes_the_first_and_exits() {
    const MutexClaim claim = _try_acquire_mutex();
    QVERIFY(claim.first);
    QVERIFY(claim.handle != 0);
    // The running instance sits in a tray (the virtual display has none).
    MainWindow::set_tray_probe([] { return true; });
    MainWindow window;
    window.show();
    const QRect place(120, 80, 1100, 700);
    window.setGeometry(place);
    window.close();
    QVERIFY(window.isHidden());

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", QString::fromStdString(env_->home_dir().string()));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(env_->runtime_dir().string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(env);
    second.start(qEnvironmentVariable("TRAMELO_BIN_DIR") + "/tramelo", QStringList());
    QVERIFY2(second.waitForFinished(15000), "the second start did not end");
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);

    QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), 5000);
    QCOMPARE(window.geometry(), place);
    const std::string log = wake_log();
    QVERIFY(log.find("--- _wake_existing_instance 开始 ---") != std::string::npos);
    QVERIFY(log.find("广播 SendNotifyMessage 返回: 1") != std::string::npos);
    QVERIFY(log.find("--- _wake_existing_instance 完成 ---") != std::string::npos);
    pf::current().close_handle(claim.handle);
  }

  // The second start only broadcasts the wake-up message: other windows with
  // the program's name in their title (an Explorer window of the install
  // folder) are neither shown nor raised.
  void wake_leaves_windows_titled_with_the_name_alone() {
    auto& desk = env_->platform().desktop();
    const pf::Hwnd hidden =
        desk.create_window({.cls = "CabinetWClass", .text = "Tramelo Pro", .style = 0});
    const pf::Hwnd shown = desk.create_window({.cls = "Notepad", .text = "说明 - Tramelo Pro"});
    const pf::Hwnd front = desk.create_window({.cls = "Main", .text = "other"});
    _wake_existing_instance();
    // The foreground is passed on to whoever answers the message.
    QCOMPARE(env_->platform().foreground_grants(), 1);
    QVERIFY(!desk.is_visible(hidden));
    QVERIFY(desk.is_visible(shown));
    QCOMPARE(desk.top_level_windows().front(), front);
    const std::string log = wake_log();
    QVERIFY(log.find("ShowWindow") == std::string::npos);
    QVERIFY(log.find("广播 SendNotifyMessage 返回: 1") != std::string::npos);
  }

  // On Windows the wake-up arrives as a native message; only the registered
  // number is answered, and it is reported handled with result 0.
  void native_filter_answers_only_the_wake_message() {
    int woken = 0;
    WakeListener listener([&] { ++woken; }, nullptr);
    const pf::UINT number = listener.message_number();
    QVERIFY(number != 0);
    struct {
      void* hwnd;
      std::uint32_t message;
      char rest[40];
    } msg{};
    long result = -1;
    msg.message = number + 1;
    QVERIFY(!listener.nativeEventFilter("windows_generic_MSG", &msg, &result));
    msg.message = number;
    QVERIFY(!listener.nativeEventFilter("xcb_generic_event_t", &msg, &result));
    QVERIFY(listener.nativeEventFilter("windows_dispatcher_MSG", &msg, &result));
    QCOMPARE(result, 0L);
    QTRY_COMPARE(woken, 1);
  }
};

static tramelo::test::RegisterAppTest<SingleInstanceTest> reg;
#include "single_instance_test.moc"
