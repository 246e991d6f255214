/*
 * Keeps the one QApplication in a function-local static pointer, which TestApp builds lazily and a
 * gtest global environment's TearDown releases after all tests have run.
 */
#include "WindowTestSupport.h"

namespace testbench {
namespace {

std::unique_ptr<QApplication>& Application() {
  static std::unique_ptr<QApplication> app;
  return app;
}

class QtEnvironment final : public ::testing::Environment {
 public:
  void TearDown() override { Application().reset(); }
};

[[maybe_unused]] const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

QApplication& TestApp() {
  // argc and argv are static because QApplication keeps referring to them for as long as it lives.
  static int argc = 1;
  static char name[] = "unit1_tests";
  static char* argv[] = {name, nullptr};
  if (!Application()) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    Application() = std::make_unique<QApplication>(argc, argv);
  }
  return *Application();
}

}  // namespace testbench
