// The window on a real X server (Xvfb with openbox): what a person sees and how it answers the mouse.
// The test starts its own server on a free display and runs its window side in a child process of this test
// program, since a process has one QApplication and the other tests use the offscreen platform.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWindow>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Unit1/TChart.h"
#include "WindowTestSupport.h"

extern char** environ;

namespace testbench {
namespace {

constexpr char kChildFlag[] = "TESTBENCH_REAL_WINDOW_CHILD";
constexpr char kScreenshot[] = "/tmp/testbench-window.png";

// A program started for the test and ended by it (by its own pid, with SIGTERM) when the test ends.
class Spawned {
 public:
  Spawned(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, int keepFd = -1) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The extra values replace inherited ones of the same name (QT_QPA_PLATFORM may say offscreen here).
    std::vector<std::string> envStrings(extraEnv);
    const auto overridden = [&](const std::string& entry) {
      for (const auto& extra : extraEnv) {
        if (entry.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0) return true;
      }
      return false;
    };
    for (char** e = environ; *e != nullptr; ++e) {
      if (!overridden(*e)) envStrings.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (keepFd >= 0) posix_spawn_file_actions_adddup2(&actions, keepFd, keepFd);  // clears close-on-exec
    if (posix_spawnp(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Spawned() {
    if (pid_ <= 0 || exited_) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  Spawned(const Spawned&) = delete;
  Spawned& operator=(const Spawned&) = delete;

  bool started() const { return pid_ > 0; }
  // Waits for the end; the exit code, or -1 when it died of a signal or the guard passed.
  int Wait(int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
};

// Xvfb on a display it picks itself (-displayfd), so parallel tests never share one.
std::string StartXvfb(std::unique_ptr<Spawned>& server) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  server = std::make_unique<Spawned>(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen",
                                                              "0", "1280x1024x24", "-nolisten", "tcp"},
                                     std::vector<std::string>{}, fds[1]);
  ::close(fds[1]);
  std::string number;
  char c = 0;
  while (server->started() && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  return number.empty() ? std::string() : ":" + number;
}

TEST(RealWindow, ShowsTheChartAndAnswersTheMouseOnARealXServer) {
  if (std::getenv(kChildFlag) != nullptr) GTEST_SKIP() << "the child runs the window side only";
  if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) GTEST_SKIP() << "Xvfb is not installed";
  std::unique_ptr<Spawned> server;
  const std::string display = StartXvfb(server);
  ASSERT_FALSE(display.empty()) << "Xvfb did not start";
  const std::string displayEnv = "DISPLAY=" + display;
  Spawned windowManager({"openbox"}, {displayEnv});
  ASSERT_TRUE(windowManager.started());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // openbox takes the screen

  char self[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  // Under the leak checker, what the X and D-Bus client libraries keep for the process's life is theirs.
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const QString suppressions = scratch.filePath(QStringLiteral("lsan.supp"));
  {
    QFile file(suppressions);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("leak:libdbus-1.so\nleak:libxcb\nleak:libfontconfig.so\n");
  }
  Spawned child({self, "--gtest_filter=RealWindow.WindowSide"},
                {displayEnv, "QT_QPA_PLATFORM=xcb", std::string(kChildFlag) + "=1",
                 "LSAN_OPTIONS=suppressions=" + suppressions.toStdString()});
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.Wait(120'000), 0) << "the window side failed; its output is above";
}

// --- The window side, in the child process -------------------------------------------------------------------

void Xdotool(const QStringList& args) {
  ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), args), 0) << args.join(' ').toStdString();
}

struct PixelCounts {
  int red = 0;
  int green = 0;
  int blue = 0;
};

PixelCounts CountColours(const QImage& image, const QRect& area) {
  PixelCounts counts;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() > 200 && c.green() < 80 && c.blue() < 80) ++counts.red;
      if (c.red() < 80 && c.green() > 100 && c.green() < 160 && c.blue() < 80) ++counts.green;
      if (c.red() < 120 && c.green() < 120 && c.blue() > 200) ++counts.blue;
    }
  }
  return counts;
}

// The board: echoes every byte, as the echo sketch does.
class Echo {
 public:
  explicit Echo(Pty& pty) : thread_([this, &pty] {
    while (!stop_) {
      const auto bytes = pty.Read(1, 20);
      if (!bytes.empty()) pty.Write(bytes);
    }
  }) {}
  ~Echo() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(RealWindow, WindowSide) {
  if (std::getenv(kChildFlag) == nullptr) GTEST_SKIP() << "runs in the child of ShowsTheChart...";
  TestApp();
  ScriptedDevices devices;
  Pty pty;
  ASSERT_TRUE(pty.ok());
  TForm1 form(devices);
  form.show();
  ASSERT_TRUE(WaitUntil([&] { return form.windowHandle() != nullptr && form.windowHandle()->isExposed(); }));
  RunEventsFor(300);
  EXPECT_EQ(form.size(), QSize(560, 402));
  EXPECT_EQ(form.frameGeometry(), form.geometry()) << "no border or title bar";

  // Fed by the board: red TX and green RX traces.
  ConnectPort(pty.slavePath());
  ASSERT_TRUE(Connected);
  {
    Echo board(pty);
    form.tb->setValue(10);
    ASSERT_TRUE(WaitUntil([&] { return form.Series2->Count() >= 60; }));
    form.tb->setValue(11);
    RunEventsFor(300);  // a frame or two after the last points
    QScreen* screen = form.windowHandle()->screen();
    const QImage shot = screen->grabWindow(0).toImage().copy(form.geometry());
    ASSERT_EQ(shot.size(), QSize(560, 402));
    shot.save(QString::fromLatin1(kScreenshot));
    const int chartWidth = form.Chart1->width();
    const PixelCounts title = CountColours(shot, QRect(chartWidth / 2 - 80, 0, 160, 24));
    EXPECT_GT(title.blue, 20) << "the title is drawn";
    const PixelCounts legend = CountColours(shot, QRect(chartWidth - 70, 20, 70, 60));
    EXPECT_GT(legend.red, 5) << "the legend shows TX in red";
    EXPECT_GT(legend.green, 5) << "the legend shows RX in green";
    const PixelCounts plot = CountColours(shot, QRect(40, 30, chartWidth - 130, form.Chart1->height() - 60));
    EXPECT_GT(plot.red, 50) << "a red TX trace";
    EXPECT_GT(plot.green, 50) << "a green RX trace";
  }
  form.tb->setValue(12);
  Connected = false;

  // A left-button drag on the log moves the window by the pointer's movement; one on the chart does not.
  const QPoint before = form.pos();
  const QPoint onLog = form.Memo1->mapToGlobal(QPoint(30, 20));
  Xdotool({"mousemove", QString::number(onLog.x()), QString::number(onLog.y()), "mousedown", "1", "mousemove",
           QString::number(onLog.x() + 40), QString::number(onLog.y() + 25), "mouseup", "1"});
  EXPECT_TRUE(WaitUntil([&] { return form.pos() == before + QPoint(40, 25); }, 5000))
      << "at " << form.pos().x() << "," << form.pos().y();

  const QPoint placed = form.pos();
  const QPoint onChart = form.Chart1->mapToGlobal(QPoint(200, 150));
  Xdotool({"mousemove", QString::number(onChart.x()), QString::number(onChart.y()), "mousedown", "1", "mousemove",
           QString::number(onChart.x() + 40), QString::number(onChart.y() + 25), "mouseup", "1"});
  RunEventsFor(500);
  EXPECT_EQ(form.pos(), placed);

  // Double clicks on the chart maximise and restore.
  for (bool maximised : {true, false}) {
    const QPoint at = form.Chart1->mapToGlobal(QPoint(200, 150));
    Xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "--repeat", "2", "--delay", "50",
             "1"});
    EXPECT_TRUE(WaitUntil([&] { return Maximized == maximised && (form.width() > 560) == maximised; }, 5000))
        << "maximised " << maximised << ", width " << form.width();
  }
  EXPECT_TRUE(WaitUntil([&] { return form.size() == QSize(560, 402); }, 5000));
}

}  // namespace
}  // namespace testbench
