// The editor's AI requests on the main window's shared slot: a request the slot
// drops for another task still frees the panel and its temporary file.
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/shell/main_window.h"
#include "app_test.h"
#include "image_processor/ai_panel.h"
#include "image_processor/image_processor.h"
#include "support/sim_env.h"

using namespace tramelo;

namespace {

// A port that takes connections into its backlog and never answers; closing
// it resets them, which ends a request that waits there.
class SilentPort {
 public:
  SilentPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~SilentPort() { close(); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace

class AiRunnerTest : public QObject {
  Q_OBJECT

 private slots:
  void a_request_dropped_by_the_slot_frees_the_panel() {
    test::SimEnv env(false);
    SilentPort port;
    qputenv("TRAMELO_SERVER_URL", QByteArray("http://127.0.0.1:") + QByteArray::number(port.port()));
    app::MainWindow window;
    QImage picture(40, 30, QImage::Format_RGB888);
    picture.fill(Qt::darkCyan);
    window.open_image_processor(picture);
    auto* editor = qobject_cast<image_processor::ImageProcessor*>(window.image_editor());
    QVERIFY(editor);
    auto* panel = editor->ai_panel();

    panel->analyze_button()->click();
    QVERIFY(!panel->analyze_button()->isEnabled());
    const QString file = panel->analyze_file();
    QVERIFY(QFile::exists(file));
    QVERIFY(window.shared_slot()->is_running());

    // Another shared task takes the slot: the request is cancelled, and ends
    // once its connection is reset.
    window.shared_slot()->stop(0);
    port.close();
    QTRY_VERIFY(panel->analyze_button()->isEnabled());
    QCOMPARE(panel->analyze_button()->text(), QString("① 提词"));
    QVERIFY(!QFile::exists(file));
    QVERIFY(!panel->message_label()->text().startsWith("处理失败"));
    qunsetenv("TRAMELO_SERVER_URL");
    editor->hide();
  }
};

static test::RegisterAppTest<AiRunnerTest> registered;

#include "ai_runner_test.moc"
