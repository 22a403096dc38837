// The editor's AI panel against a reference server. The runner stands in for
// the main window's shared slot: it runs the request at once and reports on
// the next turn of the event loop, as the slot reports from its thread.
#include "ai_panel_test.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "cloud_client/cloud_client.h"
#include "core/ai/ai_settings.h"
#include "core/ai/prompt_clean.h"
#include "image_processor/ai_panel.h"

using namespace tramelo;
using image_processor::AiPanel;

namespace {

// A red block on a green ground. For 120 by 160 the strict bounds give x 31 to 89 and y 54 to 105,
// so the block touches no edge.
imaging::RgbImage picture(int w, int h) {
  imaging::RgbImage p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool in = x > w / 4 && x < 3 * w / 4 && y > h / 3 && y < 2 * h / 3;
      auto* px = p.at(x, y);
      px[0] = in ? 220 : 30, px[1] = in ? 40 : 120, px[2] = in ? 40 : 60;
    }
  return p;
}

}  // namespace

// The server address is in the environment before the editor is built, and the flags the runner
// reads are reset for each test. The picture is loaded here because both requests send it.
void AiPanelTest::init() {
  env_ = std::make_unique<test::SimEnv>(false);
  server_ = std::make_unique<test::RefServer>();
  qputenv("TRAMELO_SERVER_URL", QByteArray::fromStdString(server_->url()));
  logins_ = 0;
  login_available_ = true;
  dropped_ = false;
  editor_ = std::make_unique<image_processor::ImageProcessor>();
  editor_->_load_image(picture(120, 160));
  editor_->ai_panel()->set_runner(
      {.start =
           [this](std::function<core::AiText()> work, const QString&,
                  std::function<void(std::optional<core::AiText>)> done) {
             // The picture waits in its temporary file while the request runs.
             auto* panel = editor_->ai_panel();
             // Asked for before the work runs: an empty analyze file means the request is a
             // redraw.
             const QString file = panel->analyze_file().isEmpty() ? panel->redraw_file()
                                                                  : panel->analyze_file();
             const bool exists = QFile::exists(file);
             std::optional<core::AiText> r;
             // A dropped request never runs its work and reports an empty optional, which is how
             // the panel learns that no answer will come.
             if (!dropped_) r = work();
             // The existence noted at the start is checked here because QVERIFY leaves its
             // function with a plain return, which the bool-returning starter could not hold. A
             // failed check also skips done.
             QTimer::singleShot(0, [done, r, exists] {
               QVERIFY(exists);
               done(r);
             });
             return true;
           },
       .open_login =
           [this] {
             ++logins_;
             return login_available_;
           }});
}

// Torn down in reverse order: the editor goes while its server and simulated environment still
// exist.
void AiPanelTest::cleanup() {
  editor_.reset();
  server_.reset();
  qunsetenv("TRAMELO_SERVER_URL");
  env_.reset();
}

void AiPanelTest::sign_in_errors_open_the_login() {
  auto* panel = editor_->ai_panel();
  // Not signed in: the server answers 401.
  panel->analyze_button()->click();
  // Holds because the runner answers only on the next turn of the event loop, so the click returns
  // with the request still open.
  QVERIFY(!panel->analyze_button()->isEnabled());
  QTRY_COMPARE(logins_, 1);
  QVERIFY(panel->analyze_button()->isEnabled());
  QCOMPARE(panel->analyze_button()->text(), QString("① 提词"));
  QVERIFY(!panel->message_label()->isVisible() ||
          !panel->message_label()->text().startsWith("处理失败"));

  // A 403 with this detail counts as not signed in, like the 401 above; the next test shows a 403
  // with another detail reported as a failure. With no login to open, the panel asks for the
  // sign-in in its message instead.
  server_->fault("status", "/api/ai/analyze", 403, R"({"detail": "Not authenticated"})");
  login_available_ = false;
  panel->analyze_button()->click();
  QTRY_COMPARE(logins_, 2);
  QTRY_COMPARE(panel->message_label()->text(), QString("请先登录云账号"));
}

void AiPanelTest::other_errors_show_the_failure() {
  auto* panel = editor_->ai_panel();
  using image_processor::ToolKind;
  // Measured before any message is shown, to compare with the height at the end.
  const int grid_height = editor_->tool_button(ToolKind::Pan)->parentWidget()->height();
  server_->fault("status", "/api/ai/analyze", 500, "<html>boom</html>");
  panel->analyze_button()->click();
  QCOMPARE(editor_->hint(), QString(AiPanel::ANALYZING));
  // The body is not JSON and has no detail to show, so the message falls back to the status code.
  QTRY_COMPARE(panel->message_label()->text(), QString("处理失败：HTTP 500"));
  QCOMPARE(editor_->hint(), QString());  // a failure ends the "analysing" hint too
  server_->fault("status", "/api/ai/analyze", 403, R"({"detail": "额度已用完"})");
  panel->analyze_button()->click();
  QTRY_COMPARE(panel->message_label()->text(), QString("处理失败：额度已用完"));
  QCOMPARE(logins_, 0);
  // The failure stays past the time good news takes to go, and showing it
  // does not squeeze the tool grid.
  QTest::qWait(AiPanel::MESSAGE_MS + 500);
  // isHidden reads the label's own state, so it does not depend on the editor window being on
  // screen.
  QVERIFY(!panel->message_label()->isHidden());
  QCOMPARE(panel->message_label()->text(), QString("处理失败：额度已用完"));
  QCOMPARE(editor_->tool_button(ToolKind::Pan)->parentWidget()->height(), grid_height);
}

void AiPanelTest::a_dropped_request_frees_the_button_and_the_file() {
  auto* panel = editor_->ai_panel();
  panel->prompt_edit()->setPlainText("红色方块");
  dropped_ = true;
  panel->redraw_button()->click();
  // Kept now, since the panel forgets the name once the request ends, and the file's removal is
  // checked by it.
  const QString file = panel->redraw_file();
  QVERIFY(!file.isEmpty());
  QTRY_VERIFY(panel->redraw_button()->isEnabled());
  QVERIFY(!QFile::exists(file));
  QVERIFY(panel->redraw_file().isEmpty());
}

void AiPanelTest::redraw_returns_at_the_original_size_as_one_step() {
  cloud_client::CloudClient cloud;
  cloud.login(test::DEMO_USER, test::DEMO_PASSWORD);
  core::set_cloud_client(&cloud);
  auto* panel = editor_->ai_panel();
  // A copy, not a reference, so it still holds the picture from before the redraw when the undo is
  // compared with it.
  const auto sent = editor_->document().model().image();

  panel->analyze_button()->click();
  QTRY_COMPARE(panel->message_label()->text(), QString("提示词已生成，可修改后点「② 重绘」"));
  QCOMPARE(editor_->hint(), QString());
  QVERIFY(panel->prompt_edit()->toPlainText().startsWith(QString::fromUtf8(core::STYLE_PREFIX)));

  panel->size_box()->setCurrentText("4K");
  panel->redraw_button()->click();
  QTRY_COMPARE(panel->message_label()->text(), QString("重绘完成"));
  // Both requests have been answered by now. The client is a local of this test, so the shared
  // pointer is cleared before it goes out of scope.
  core::set_cloud_client(nullptr);
  QCOMPARE(editor_->document().model().image().width, 120);
  QCOMPARE(editor_->document().model().image().height, 160);
  QVERIFY(editor_->document().model().image() != sent);
  QVERIFY(editor_->document().smooth());
  // A single undo must bring back the exact picture sent, so the redraw and its scaling back to
  // 120 by 160 count as one step.
  editor_->_do_undo();
  QVERIFY(editor_->document().model().image() == sent);

  // The size is kept for the next run of the program.
  QVERIFY(core::get_ai_settings()["gen_size"] == "4K");
  image_processor::ImageProcessor next;
  QCOMPARE(next.ai_panel()->size_box()->currentText(), QString("4K"));
}
