// The GUI test suite: QTest classes registered here run one after another in
// one QApplication on the offscreen platform, each inside its own simulated
// platform (temporary application and home folders).
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

namespace tramelo::test {

using TestFactory = std::function<std::unique_ptr<QObject>()>;
std::vector<TestFactory>& app_tests();

template <typename T>
struct RegisterAppTest {
  RegisterAppTest() {
    app_tests().push_back([] { return std::make_unique<T>(); });
  }
};

}  // namespace tramelo::test
