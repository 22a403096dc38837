/*
 * Holds the Platform in use behind a mutex; current() throws until set_current() has installed
 * one.
 */
#include "platform/platform.h"

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace tramelo::platform {

namespace {
std::mutex g_mutex;
std::unique_ptr<Platform> g_platform;
}  // namespace

Platform& current() {
  std::lock_guard lock(g_mutex);
  if (!g_platform) throw std::logic_error("platform backend not initialised");
  return *g_platform;
}

bool has_current() {
  std::lock_guard lock(g_mutex);
  return g_platform != nullptr;
}

void set_current(std::unique_ptr<Platform> platform) {
  // Declared before the lock, so the old backend is destroyed after the mutex is released and its
  // destructor may call current().
  std::unique_ptr<Platform> old;
  std::lock_guard lock(g_mutex);
  old = std::move(g_platform);
  g_platform = std::move(platform);
}

}  // namespace tramelo::platform
