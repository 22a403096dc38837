/*
 * Free functions that fit the start to the machine and folder the program finds itself in; they
 * share no state. The folder probe hands its finding back as text, while the running mark and the
 * update result go to the log, the latter also to a warning box.
 */
#include "app/startup/start_checks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstring>

#include <filesystem>

#include "core/config/app_config.h"
#include "core/config/build_info.h"
#include "core/update/update_script.h"
#include "dialogs/message_box.h"
#include "platform/file_lock.h"
#include "platform/process.h"
#include "platform/text.h"

namespace tramelo::app {

bool running_under_wine() { return platform::running_under_wine(); }

std::vector<char*> qt_arguments(int argc, char** argv, std::vector<std::string>& storage) {
  std::vector<char*> out(argv, argv + argc);
  bool named = false;
  // argv[0] is the program itself, so the scan starts at 1. A platform named here or in a
  // non-empty QT_QPA_PLATFORM wins over the Wine default.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
      named = true;
  if (!named && running_under_wine() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    storage = {"-platform", "windows:fontengine=freetype"};
    // These pointers lead into `storage`, which must stay unchanged while the list is in use. With
    // argc 1 the list becomes program, "-platform", value, null: the argument count is its size
    // minus one.
    for (auto& s : storage) out.push_back(s.data());
  }
  out.push_back(nullptr);  // argv[argc], as C programs expect
  return out;
}

std::optional<QString> app_dir_write_problem(const QString& dir) {
  QFile probe(QDir(dir).filePath(
      QString(".tramelo_write_probe_%1").arg(QCoreApplication::applicationPid())));
  // NewOnly makes the open fail rather than truncate a file that is already there; the process id
  // in the name keeps two running copies apart.
  if (probe.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
    const bool written = probe.write("ok", 2) == 2;
    probe.close();
    probe.remove();
    if (written) return std::nullopt;
  }
  return QString("程序目录不可写：%1\n配置、登录、缩略图缓存、备份和软件更新都保存在程序目录中，"
                 "将无法使用。请解压到可写的文件夹（例如 D:\\wefton 或“文档”下），不要放在 "
                 "Program Files 中。")
      .arg(QDir::toNativeSeparators(dir));
}

void hold_program_running_mark() {
  const auto internal = platform::u8path(core::get_internal_dir());
  std::error_code ec;
  std::filesystem::create_directories(internal, ec);
  std::string error;
  // A mark that cannot be held is only logged; the start goes on.
  if (!platform::hold_until_exit(
          platform::path_u8(internal / platform::u8path(core::PROGRAM_RUNNING_NAME)), error))
    core::_slog("program.running not held: " + error);
}

void report_update_result(QWidget* window) {
  // An installed program that an update replaced shows its version in the
  // installed programs too.
  if (core::refresh_uninstall_entry(core::get_app_dir(), core::app_version_label()))
    core::_slog("installed programs entry now names " + core::app_version_label());
  const auto message = core::take_update_result(core::get_app_dir());
  if (!message) return;
  core::_slog(*message);
  dialogs::MessageBox::warning(window, core::APP_NAME, QString::fromStdString(*message));
}

}  // namespace tramelo::app
