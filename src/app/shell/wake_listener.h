// Answers the wake-up message that a second start of the program broadcasts.
//
// On Windows the message arrives as a native window message and is seen by a
// native event filter; on the simulated desktop it arrives through the
// platform's broadcast listener. Both end in `on_wake` on the interface thread.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <functional>
#include <memory>

#include "platform/win_types.h"

namespace tramelo::app {

class WakeListener : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT
 public:
  // Installs itself as the application's native event filter and as the
  // platform's broadcast listener. `on_wake` runs on the interface thread.
  WakeListener(std::function<void()> on_wake, QObject* parent);
  ~WakeListener() override;

  bool nativeEventFilter(const QByteArray& event_type, void* message, long* result) override;

  // The registered number of the wake-up message; 0 until registered.
  platform::UINT message_number();

 private:
  struct Relay;
  void wake();

  std::function<void()> on_wake_;
  platform::UINT number_ = 0;
  bool registered_ = false;
  std::shared_ptr<Relay> relay_;
};

}  // namespace tramelo::app
