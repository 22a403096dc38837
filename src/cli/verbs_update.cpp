// update-check, update-fetch DIR, update-install
#include <filesystem>

#include "cli/cli.h"
#include "core/config/app_config.h"
#include "core/update/download.h"
#include "core/update/package.h"
#include "core/update/signature.h"
#include "core/update/update_script.h"
#include "core/update/version_check.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/text.h"


namespace tramelo::cli {
namespace {

Register update_check_verb{{"update-check", "", [](const Args& args) {
  if (!args.empty()) throw UsageError{"takes no arguments"};
  const auto info = core::check_server_update();
  if (!info) return fail(core::UPDATE_CHECK_FAILED);
  print_json(info->to_json());
  return EXIT_OK;
}}};

// Everything the program does before it hands a package to the update
// script: download, signature, listing; then the unpacking the script's tar
// would do, into DIR. A refusal leaves nothing behind.
Register update_fetch_verb{{"update-fetch", "DIR", [](const Args& args) {
  if (args.size() != 1) throw UsageError{"needs the folder to unpack into"};
  const std::string dir = args[0];
  const auto info = core::check_server_update();
  if (!info) return fail(core::UPDATE_CHECK_FAILED);
  if (!info->has_update) return fail(std::string("当前已是最新版本 v") + core::APP_VERSION);

  const std::string package = core::default_update_package_path();
  const auto download = core::download_client_update(info->download_url, package, {}, info->size);
  if (!download.ok) return fail("下载失败：" + download.error);
  const auto signature = core::fetch_package_signature(info->download_url);
  // verify_update_package deletes a package that fails.
  const auto check = core::verify_update_package(package, signature, core::update_public_key());
  if (!check.ok) return fail(check.error);

  std::string error;
  const bool unpacked = core::unpack_update_package(package, dir, error);
  std::error_code ec;
  std::filesystem::remove(platform::u8path(package), ec);  // unpacked or refused, it goes
  if (!unpacked) return fail(error);

  Json out;
  out["version"] = info->version;
  out["download_url"] = info->download_url;
  out["dir"] = dir;
  out["entries"] = check.entries;
  print_json(out);
  return EXIT_OK;
}}};

// What the update dialog's "立即重启安装" does, for the program folder this
// executable sits in ({root}\wefton): download, signature and listing as
// above, then the update script, started detached: it waits for this process
// (and a running program) to end, builds the new folder beside the install,
// swaps it in and starts wefton\TrameloPro.exe, putting the old folder back
// on any failure. Prints {"version", "script"} and returns at once.
Register update_install_verb{{"update-install", "", [](const Args& args) {
  if (!args.empty()) throw UsageError{"takes no arguments"};
  const std::filesystem::path app = platform::u8path(core::get_app_dir());
  const auto layout =
      core::update_layout_problem(platform::path_u8(app / platform::u8path(core::UPDATE_EXE_NAME)));
  if (layout) return fail(*layout);
  // The new version is built beside the program folder: refused before
  // anything is downloaded where that cannot be written.
  if (const auto problem = core::update_write_problem(platform::path_u8(app))) return fail(*problem);
  const auto info = core::check_server_update();
  if (!info) return fail(core::UPDATE_CHECK_FAILED);
  if (!info->has_update) return fail(std::string("当前已是最新版本 v") + core::APP_VERSION);

  const std::string package = core::default_update_package_path();
  const auto download = core::download_client_update(info->download_url, package, {}, info->size);
  if (!download.ok) return fail("下载失败：" + download.error);
  const auto signature = core::fetch_package_signature(info->download_url);
  const auto check = core::verify_update_package(package, signature, core::update_public_key());
  if (!check.ok) return fail(check.error);

  const auto script = core::write_update_bat(package, platform::path_u8(app.parent_path()));
  if (!script.ok) return fail("启动更新失败：" + script.error);
  // The script waits for this process to end, and for the program when it runs.
  std::string error;
  if (!core::start_update_script(script, error)) {
    std::error_code ec;
    std::filesystem::remove(platform::u8path(script.path), ec);
    std::filesystem::remove(platform::u8path(package), ec);
    return fail("启动更新失败：" + error);
  }
  print_json(Json{{"version", info->version}, {"script", script.path}});
  return EXIT_OK;
}}};

}  // namespace
}  // namespace tramelo::cli
