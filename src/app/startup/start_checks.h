// Start-up decisions that depend on where and how the program runs: the font
// engine under Wine, and a program folder the user cannot write.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace tramelo::app {

// Under Wine, Qt's native font code fails on the font list Wine builds from
// the host's fonts and the program shows no window; its FreeType engine
// reads the same fonts. The arguments for the Qt application: argv as
// given, plus "-platform windows:fontengine=freetype" when running under
// Wine and no platform was named. `storage` keeps the added texts alive.
std::vector<char*> qt_arguments(int argc, char** argv, std::vector<std::string>& storage);

// True when this Windows process runs under Wine (its ntdll exports
// wine_get_version); false elsewhere.
bool running_under_wine();

// The configuration, sign-in, caches, backups and the update script live
// beside the program: the text to show when its folder cannot be written
// ("程序目录不可写：…"), nothing when it can.
std::optional<QString> app_dir_write_problem(const QString& dir);

// Keeps {program folder}/_internal/program.running open without sharing for
// as long as the program runs: the update script waits until it can delete
// it, so it never replaces the folder under a running program.
void hold_program_running_mark();

// Takes the result an update script left beside the program folder: a
// failure is said in a warning box ("更新失败，已保留原版本：…") and in the
// log; a confirmed start says nothing.
void report_update_result(QWidget* window);

}  // namespace tramelo::app
