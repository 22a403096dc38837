#pragma once
namespace tramelo::platform::sim {
class SimPlatform;
class Desktop;
}
namespace tramelo::platform::sim::cad {
class CadWorld {
 public:
  explicit CadWorld(SimPlatform& platform) : platform_(platform) {}
  void register_program(Desktop&) {}
 private:
  SimPlatform& platform_;
};
}
