// Direct Windows calls the suite needs to set the scene: what the tool itself
// never does (writing the registry, its own top-level window, environment).
// Kept apart from the platform headers, whose constants share names with the
// Windows SDK's macros.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace tramelo::wine {

void set_env(const std::string& name, const std::string& value);

// HKEY_LOCAL_MACHINE (hklm) or HKEY_CURRENT_USER, 64-bit view.
bool reg_set_string(bool hklm, const std::string& key, const std::string& name,
                    const std::string& value);
void reg_delete_tree(bool hklm, const std::string& key);

// A file held open by another handle, as the CAD holds the pattern it has
// loaded: `alone` denies every other opener (the CAD writing it), otherwise
// it is opened for writing and shares reading only (the CAD holding it).
class HeldFile {
 public:
  HeldFile(const std::string& path, bool alone);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  bool held() const;
  // Lets go after `seconds`, from another thread.
  void release_after(double seconds);

 private:
  void* handle_;
  std::thread releaser_;
};

bool set_read_only(const std::string& path, bool on);

// A top-level window of this process with its own message thread, standing for
// the tool's main window. Counts the registered message `listen_for` when set.
class OwnWindow {
 public:
  OwnWindow(const std::string& title, bool visible, const std::string& listen_for = "");
  ~OwnWindow();
  OwnWindow(const OwnWindow&) = delete;
  OwnWindow& operator=(const OwnWindow&) = delete;

  std::uint64_t hwnd() const;
  int received() const;  // how many `listen_for` messages arrived

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tramelo::wine
