// Measures how long the window's thread stays busy in one go: a 1 ms timer
// notes the longest gap between its ticks while the event loop runs. Also
// reads the process's memory from /proc (Linux).
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <fstream>
#include <string>

namespace tramelo::bench {

class StallMeter : public QObject {
 public:
  StallMeter() {
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      const qint64 now = clock_.nsecsElapsed();
      if (now - last_ > longest_) longest_ = now - last_;
      last_ = now;
    });
  }
  void start() {
    longest_ = 0;
    clock_.start();
    last_ = 0;
    timer_.start();
  }
  void stop() { timer_.stop(); }
  double longest_ms() const { return static_cast<double>(longest_) / 1e6; }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 longest_ = 0;
};

// "VmRSS" (now) or "VmHWM" (peak) in MB; 0 where /proc is missing.
inline double memory_mb(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) / 1024.0;
  return 0;
}

}  // namespace tramelo::bench
