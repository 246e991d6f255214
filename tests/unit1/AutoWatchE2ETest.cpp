// The port watch end to end: the window on a private X server, the machine's device source, and virtual
// boards that come and go on new ptys.
#include <dirent.h>
#include <signal.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSlider>

#include <cstdlib>
#include <memory>

#include "Unit1/Colors.h"
#include "Unit1/TFastLineSeries.h"
#include "WindowTestSupport.h"
#include "XvfbDisplay.h"
#include "devices/BoardProcess.h"
#include "devices/FixtureTree.h"
#include "platform/LinuxDeviceSource.h"

namespace testbench {
namespace {

std::size_t OpenDescriptorCount() {
  std::size_t count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
  }
  return count;
}

// The window's X server lives until the process ends, after the application that talks to it.
void UseOwnDisplay() {
  if (QApplication::instance() != nullptr) return;  // another test of this run made the application already
  static XvfbDisplay display;
  if (!display.ok()) return;  // no X server here: the offscreen platform stands in
  ::setenv("DISPLAY", display.name().c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  // A private display has no session bus; pointed at none, libdbus does not launch one for it.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
}

class AutoWatchE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseOwnDisplay();
    TestApp();
    ResetLinkState();
    form = std::make_unique<TForm1>(devices);
    form->Timer1->stop();  // the test runs the watch itself rather than waiting 1.5 s a run
    form->show();
    ASSERT_TRUE(WaitUntil([this] { return form->isVisible(); }));
  }
  void TearDown() override {
    board.reset();
    form.reset();
  }

  // Starts a board on a new pty; its path once it is registered.
  std::string PlugBoard() {
    board = std::make_unique<BoardProcess>(runtime.root(), std::vector<std::string>{});
    return board->ReadLine(kHangGuardMs);
  }
  void KillBoard() {
    board->Signal(SIGKILL);
    board->Wait(kHangGuardMs);
    board.reset();
  }
  // Runs the port watch, as its timer would, until `done` holds, at most `runs` times.
  bool WatchUntil(const std::function<bool()>& done, int runs = 3) {
    for (int run = 0; run < runs && !done(); ++run) {
      form->Timer1Timer();
      QApplication::processEvents();
    }
    return done();
  }
  bool Linked(const std::string& path) const {
    return Connected && form->ind->BrushColor().rgba() == clLime && form->lcom->currentText().toStdString() == path;
  }
  bool Unlinked() const { return !Connected && form->ind->BrushColor().rgba() == clRed; }

  // The indicator as the X server shows it, where there is one.
  bool ScreenShowsIndicator(QRgb color) const {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return true;
    return WaitUntil([&] {
      const QPoint centre = form->ind->mapTo(form.get(), form->ind->rect().center());
      const QImage shown = form->screen()->grabWindow(form->winId(), centre.x(), centre.y(), 1, 1).toImage();
      return !shown.isNull() && shown.pixel(0, 0) == color;
    });
  }

  FixtureTree runtime;  // the boards' XDG_RUNTIME_DIR; no sysfs in it, so only the boards are found
  platform::LinuxDeviceSource devices{
      {runtime.Path("sysfs"), runtime.Path("udev"), runtime.Path("serial-testbench/ports")}};
  std::unique_ptr<BoardProcess> board;
  std::unique_ptr<TForm1> form;
};

TEST_F(AutoWatchE2ETest, FollowsABoardThatComesAndGoesAHundredTimes) {
  std::string path = PlugBoard();
  ASSERT_FALSE(path.empty());
  ASSERT_TRUE(WatchUntil([&] { return Linked(path); })) << path;
  EXPECT_TRUE(ScreenShowsIndicator(clLime));

  form->tb->setValue(5);  // the first move of the slider starts the test pattern
  EXPECT_TRUE(WaitUntil([&] { return form->Series1->Count() >= 10 && form->Series2->Count() >= 10; }))
      << "TX " << form->Series1->Count() << ", RX " << form->Series2->Count();

  KillBoard();
  ASSERT_TRUE(WatchUntil([&] { return Unlinked(); }, 1));
  EXPECT_TRUE(ScreenShowsIndicator(clRed));

  const std::size_t descriptors = OpenDescriptorCount();
  for (int cycle = 0; cycle < 100; ++cycle) {
    path = PlugBoard();
    ASSERT_FALSE(path.empty()) << "cycle " << cycle;
    ASSERT_TRUE(WatchUntil([&] { return Linked(path); })) << "cycle " << cycle << ", " << path;
    KillBoard();
    ASSERT_TRUE(WatchUntil([&] { return Unlinked(); }, 1)) << "cycle " << cycle;
  }
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
  EXPECT_TRUE(ScreenShowsIndicator(clRed));
}

}  // namespace
}  // namespace testbench
