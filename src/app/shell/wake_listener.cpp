#include "app/shell/wake_listener.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdint>
#include <mutex>

#include "app/startup/single_instance.h"
#include "platform/platform.h"

namespace tramelo::app {

namespace {

// The leading members of a Windows MSG: the window handle, then the message
// number. Reading only these keeps Windows headers out of this file.
struct NativeMsgHead {
  void* hwnd;
  std::uint32_t message;
};

// The wake-up shows the window a moment later, once the message that carried
// it has been handled.
constexpr int SHOW_DELAY_MS = 30;

}  // namespace

// Shared with the platform's listener thread, which may outlive this object.
struct WakeListener::Relay {
  std::mutex mutex;
  WakeListener* target = nullptr;
  platform::UINT number = 0;
};

WakeListener::WakeListener(std::function<void()> on_wake, QObject* parent)
    : QObject(parent), on_wake_(std::move(on_wake)), relay_(std::make_shared<Relay>()) {
  relay_->target = this;
  relay_->number = message_number();
  if (QCoreApplication::instance()) QCoreApplication::instance()->installNativeEventFilter(this);
  try {
    std::weak_ptr<Relay> weak = relay_;
    platform::current().listen_broadcast([weak](platform::UINT msg) {
      auto relay = weak.lock();
      if (!relay) return;
      std::lock_guard lock(relay->mutex);
      if (!relay->target || msg == 0 || msg != relay->number) return;
      WakeListener* target = relay->target;
      QMetaObject::invokeMethod(
          target, [target] { target->wake(); }, Qt::QueuedConnection);
    });
  } catch (...) {
    // without a listener the program still runs; a second start then only
    // leaves its wake-up log
  }
}

WakeListener::~WakeListener() {
  {
    std::lock_guard lock(relay_->mutex);
    relay_->target = nullptr;
  }
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

platform::UINT WakeListener::message_number() {
  if (!registered_) {
    registered_ = true;
    try {
      number_ = platform::current().register_window_message(SHOWMSG_NAME);
    } catch (...) {
      number_ = 0;
    }
  }
  return number_;
}

bool WakeListener::nativeEventFilter(const QByteArray& event_type, void* message, long* result) {
  try {
    if (event_type != "windows_generic_MSG" && event_type != "windows_dispatcher_MSG") return false;
    if (!message) return false;
    const platform::UINT number = message_number();
    if (number == 0 || static_cast<const NativeMsgHead*>(message)->message != number) return false;
    wake();
    if (result) *result = 0;
    return true;
  } catch (...) {
    return false;  // a failing check lets the message pass on
  }
}

void WakeListener::wake() {
  QTimer::singleShot(SHOW_DELAY_MS, this, [this] {
    if (on_wake_) on_wake_();
  });
}

}  // namespace tramelo::app
