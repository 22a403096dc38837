/*
 * Drives the settings page inside a real main window and checks what a save or a restore leaves in
 * the fields, in the stored configuration and in the toasts. Qt Test calls init() and cleanup()
 * around every test function, so a test starts with a fresh simulated environment and window. The
 * tests fill the page's edits, click its buttons, then read the result back through core's
 * configuration functions rather than trusting the page. Messages are gathered by a spy on the
 * toast widget, which has to exist before the click.
 */
#include "app/pages/settings/settings_page.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>

#include "app/look/toast.h"
#include "app/shell/main_window.h"
#include "app_test.h"
#include "core/config/app_config.h"
#include "core/config/fs_util.h"
#include "platform/text.h"
#include "support/sim_env.h"
#include "support/temp_dir.h"

using namespace tramelo::app;
namespace core = tramelo::core;

class SettingsPageTest : public QObject {
  Q_OBJECT
  std::unique_ptr<tramelo::test::SimEnv> env_;
  // Declared after env_ so that it is also destroyed first when the members go; cleanup() keeps
  // the same order.
  std::unique_ptr<MainWindow> window_;

  SettingsPage* page() { return qobject_cast<SettingsPage*>(window_->page("settings")); }
  // Toasts shown or waiting, oldest first.
  QStringList toasts(QSignalSpy& spy) {
    // The spy alone would miss a message queued behind one still on display, so the waiting list
    // is appended. The newest message is therefore the last entry.
    QStringList out;
    for (const auto& call : spy) out << call.at(0).toString();
    return out + window_->toast_widget()->waiting();
  }

 private slots:
  void init() {
    env_ = std::make_unique<tramelo::test::SimEnv>(false);
    window_ = std::make_unique<MainWindow>();
  }
  void cleanup() {
    // Cleared here and not in the test that sets it, because cleanup() also runs after a failed
    // check has left the test early.
    core::detail::set_rename_hook(nullptr);
    window_.reset();
    env_.reset();
  }

  void shows_the_stored_settings() {
    SettingsPage* p = page();
    QCOMPARE(p->stage_edit("大身")->text(), QString("6"));
    QCOMPARE(p->stage_edit("罗纹起头")->text(), QString("0"));
    QCOMPARE(p->rule_code_edit(0)->text(), QString("X"));
    QCOMPARE(p->rule_count_edit(0)->text(), QString("2"));
    QCOMPARE(p->rule_code_edit(6)->text(), QString());
  }

  void opens_with_the_update_buttons_in_view_at_the_default_size() {
    window_->resize(1180, 740);
    window_->show();
    window_->switch_page("settings");
    QPushButton* buttons[] = {page()->update_button(), page()->install_button()};
    // visibleRegion() is clipped by the parents, so equal heights mean that no part is scrolled
    // out of view vertically. The retry gives layout and scrolling time to settle after show().
    for (QPushButton* b : buttons)
      QTRY_VERIFY(!b->visibleRegion().isEmpty() &&
                  b->visibleRegion().boundingRect().height() == b->height());
  }

  void empty_stage_is_saved_as_zero() {
    QSignalSpy shown(window_->toast_widget(), &Toast::displayed);
    SettingsPage* p = page();
    p->stage_edit("大身")->clear();
    p->title_edit()->setText("  ");
    // With code and count both blank the row is accepted, and no empty rule is stored at index 1:
    // "QY" is found there.
    p->rule_code_edit(1)->clear();
    p->rule_count_edit(1)->clear();
    QTest::mouseClick(p->save_button(), Qt::LeftButton);
    const core::AppConfig c = core::load_config();
    QCOMPARE(QString::fromStdString(c["stage_values"]["大身"].get<std::string>()), QString("0"));
    QCOMPARE(QString::fromStdString(c["title"].get<std::string>()), QString("Wefton上机表"));
    QCOMPARE(QString::fromStdString(c["piece_rules"][1][0].get<std::string>()), QString("QY"));
    QVERIFY(p->title_edit()->text().trimmed().isEmpty());  // not reloaded
    QCOMPARE(toasts(shown), QStringList({"设置已保存"}));
  }

  void restore_defaults_writes_nothing() {
    SettingsPage* p = page();
    p->stage_edit("大身")->setText("99");
    p->rule_code_edit(0)->setText("Z");
    const std::string config = core::get_config_path();
    std::string before;
    // Whether the file exists is compared as well as its text, since an empty file created by the
    // restore would otherwise look the same as none.
    const bool existed = core::read_file(config, before);
    QTest::mouseClick(p->restore_button(), Qt::LeftButton);
    QCOMPARE(p->stage_edit("大身")->text(), QString("6"));
    QCOMPARE(p->rule_code_edit(0)->text(), QString("X"));
    std::string after;
    QCOMPARE(core::read_file(config, after), existed);
    QVERIFY(after == before);
  }

  // A save that does not reach the disk never claims success.
  void failed_save_says_so() {
    QSignalSpy shown(window_->toast_widget(), &Toast::displayed);
    core::detail::set_rename_hook([](const std::string&, const std::string&, std::string& e) {
      e = "disk full";
      return false;
    });
    QTest::mouseClick(page()->save_button(), Qt::LeftButton);
    const QStringList t = toasts(shown);
    QCOMPARE(t.size(), 1);
    QVERIFY(t.first() != "设置已保存");
    QVERIFY(t.first().contains("失败"));
  }

  // A piece count that counting cannot use is refused with the row named and
  // nothing stored; the field to fix takes the focus.
  void unusable_piece_counts_are_refused() {
    // A widget can only take the focus once its window is shown and its page is the current one.
    window_->show();
    window_->switch_page("settings");
    SettingsPage* p = page();
    struct Case {
      const char* code;
      const char* count;
      const char* toast;
    };
    const Case cases[] = {
        {"X", "abc", "片数必须是正整数（第 3 行：abc）"},
        {"X", "0", "片数必须是正整数（第 3 行：0）"},
        {"X", "-2", "片数必须是正整数（第 3 行：-2）"},
        {"X", "1.5", "片数必须是正整数（第 3 行：1.5）"},
        {"X", " ", "片数必须是正整数（第 3 行：空）"},
        {"", "abc", "片数必须是正整数（第 3 行：abc）"},
    };
    // The window is shared by the cases, so an earlier refusal may still be on display; last()
    // picks the one this click caused.
    for (const Case& c : cases) {
      QSignalSpy shown(window_->toast_widget(), &Toast::displayed);
      std::string before;
      const bool existed = core::read_file(core::get_config_path(), before);
      // Index 2 is reported as row 3, as the messages count from one. A count without a code is
      // checked too.
      p->rule_code_edit(2)->setText(c.code);
      p->rule_count_edit(2)->setText(c.count);
      QTest::mouseClick(p->save_button(), Qt::LeftButton);
      QCOMPARE(toasts(shown).last(), QString(c.toast));
      std::string after;
      QCOMPARE(core::read_file(core::get_config_path(), after), existed);
      QVERIFY(after == before);
      QTRY_VERIFY(p->rule_count_edit(2)->hasFocus());
    }
    // Full-width digits are a whole number like any other.
    QSignalSpy shown(window_->toast_widget(), &Toast::displayed);
    // The code is still empty from the last case, so this save passes on the count alone.
    p->rule_count_edit(2)->setText("３");
    QTest::mouseClick(p->save_button(), Qt::LeftButton);
    QCOMPARE(toasts(shown).last(), QString("设置已保存"));
  }

  // A read-only config.json is left as it is, and the page says why.
  void read_only_configuration_is_not_replaced() {
    QVERIFY(core::update_config([](core::AppConfig& c) { c["title"] = "旧标题"; }));
    namespace fs = std::filesystem;
    const fs::path config = tramelo::platform::u8path(core::get_config_path());
    fs::permissions(config, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    QSignalSpy shown(window_->toast_widget(), &Toast::displayed);
    page()->title_edit()->setText("新标题");
    QTest::mouseClick(page()->save_button(), Qt::LeftButton);
    const QStringList t = toasts(shown);
    QCOMPARE(t.size(), 1);
    QVERIFY2(t.first().startsWith("保存设置失败：") && t.first().contains("只读"), qPrintable(t.first()));
    QCOMPARE(QString::fromStdString(core::load_config()["title"].get<std::string>()), QString("旧标题"));
    // On POSIX systems a rename can replace a read-only file, so the missing write bit helps show
    // that the original is still in place.
    QVERIFY((fs::status(config).permissions() & fs::perms::owner_write) == fs::perms::none);
    fs::permissions(config, fs::perms::owner_write, fs::perm_options::add);
  }
};

static tramelo::test::RegisterAppTest<SettingsPageTest> reg;
#include "settings_page_test.moc"
