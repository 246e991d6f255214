// Opening and closing the link by hand (the port list and the mode switch) and by the port watch, on ptys.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QComboBox>
#include <QTemporaryDir>

#include "Unit1/Colors.h"
#include "WindowTestSupport.h"
#include "platform/SerialPort.h"

namespace testbench {
namespace {

// The log line for a closed link; every manual choice logs it before the line for the port it
// opens, as the expected lists below show.
const QString kNotConnected = QStringLiteral("COM not connected...");

// Builds the log line expected after a port opens, e.g. "/dev/pts/3" gives "/dev/pts/3
// connected...".
QString ConnectedLine(const std::string& port) { return QString::fromStdString(port) + QStringLiteral(" connected..."); }

class ManualLink : public WindowTest {};

// Choosing the same item again does not leave the link alone: it closes and reopens it, so the log
// gains a second close/open pair.
TEST_F(ManualLink, ChoosingAPortOpensItAndChoosingItAgainReopens) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  ChoosePort(pty.slavePath());
  EXPECT_TRUE(Connected);
  EXPECT_EQ(Indicator(), clLime);
  EXPECT_EQ(LogLines(), QStringList({kNotConnected, ConnectedLine(pty.slavePath())}));
  EXPECT_NE(TickTimer, 0u) << "a manual choice starts the tick";
  // A non-empty read shows the tick started by the choice writes to the pty.
  EXPECT_FALSE(pty.Read(1).empty()) << "ticks go out on the chosen port";

  RunEventsFor(20);
  emit form->lcom->textActivated(QString::fromStdString(pty.slavePath()));  // the same item chosen again
  EXPECT_TRUE(Connected);
  EXPECT_EQ(LogLines(), QStringList({kNotConnected, ConnectedLine(pty.slavePath()), kNotConnected,
                                     ConnectedLine(pty.slavePath())}));
  pty.ReadFor(0);
  EXPECT_FALSE(pty.Read(1).empty()) << "the reopened link carries the ticks";
}

// Setting the index and then emitting textActivated copies a real pick; the log holds a single
// close/open pair, so the text change and the activation together open the port once.
TEST_F(ManualLink, ChoosingAnotherItemConnectsOnce) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  // Unchecking the mode enables the list for manual choices.
  form->mode->setChecked(false);
  form->lcom->addItem(QString::fromStdString(pty.slavePath()));
  // What Qt reports when the user picks the item: a text change, then the activation.
  form->lcom->setCurrentIndex(form->lcom->count() - 1);
  emit form->lcom->textActivated(QString::fromStdString(pty.slavePath()));
  EXPECT_TRUE(Connected);
  EXPECT_EQ(LogLines(), QStringList({kNotConnected, ConnectedLine(pty.slavePath())}));
}

// Each case first opens a good port so the indicator is lime, then chooses a port that cannot
// open, and checks that the failure changes neither the indicator nor the tick.
TEST_F(ManualLink, APortThatCannotOpenLeavesTheLinkClosedAndTheIndicatorAsItWas) {
  Pty good;
  Pty busy;
  ASSERT_TRUE(good.ok() && busy.ok());
  const auto holder = platform::OpenSerialPort(busy.slavePath());  // another program holds it
  ASSERT_NE(holder, nullptr);
  const struct {
    const char* what;
    std::string port;
  } cases[] = {{"missing", "/dev/ttyNoSuchPort" + std::to_string(::getpid())}, {"busy", busy.slavePath()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ChoosePort(good.slavePath());
    ASSERT_EQ(Indicator(), clLime);
    // Clearing the log leaves only the lines from the failing choice to compare.
    form->Memo1->clear();

    ChoosePort(c.port);
    EXPECT_FALSE(Connected);
    EXPECT_FALSE(Comm->IsOpen());
    EXPECT_EQ(Indicator(), clLime);
    // The log still names the failed port as connected; only Connected and IsOpen show that the
    // open failed.
    EXPECT_EQ(LogLines(), QStringList({kNotConnected, ConnectedLine(c.port)}));
    EXPECT_NE(TickTimer, 0u) << "the tick runs even though the open failed";
  }
  // With the tick still running, 150 ms of events must leave Counter unchanged.
  const std::uint8_t before = Counter;
  RunEventsFor(150);
  EXPECT_EQ(Counter, before) << "ticks do nothing while the link is closed";
}

TEST_F(ManualLink, TypingTriesEveryPrefixOfThePath) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  // Typed through a link of our own, so no prefix on the way names another program's terminal.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("board"));
  ASSERT_EQ(::symlink(pty.slavePath().c_str(), path.toLocal8Bit().constData()), 0);
  form->mode->setChecked(false);
  form->lcom->setEditText(QString());
  form->Memo1->clear();
  // Each prefix is set as the edit text in turn ("/", then "/t", and so on), so every keystroke
  // makes a connect attempt.
  for (qsizetype n = 1; n <= path.size(); ++n) form->lcom->setEditText(path.left(n));
  EXPECT_TRUE(Connected) << "the whole path opens in the end";
  const QStringList log = LogLines();
  // Two lines per prefix, a close line and an open line: a 40-character path gives 80 lines.
  ASSERT_EQ(log.size(), 2 * path.size());
  EXPECT_EQ(log[0], kNotConnected);
  // The first prefix is the leading slash of the absolute temporary path.
  EXPECT_EQ(log[1], QStringLiteral("/ connected..."));
  EXPECT_EQ(log.back(), path + QStringLiteral(" connected..."));
}

// In automatic mode the list is disabled, and even a programmatic text change opens nothing, logs
// nothing and starts no tick.
TEST_F(ManualLink, ListChangesInAutomaticModeDoNothing) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  ASSERT_TRUE(form->mode->isChecked());
  EXPECT_FALSE(form->lcom->isEnabled());
  form->lcom->setEditText(QString::fromStdString(pty.slavePath()));
  EXPECT_FALSE(Connected);
  EXPECT_TRUE(LogLines().isEmpty());
  EXPECT_EQ(TickTimer, 0u);
}

// The link is opened here by the port watch (Plug, then one Timer1Timer run), not by a choice.
TEST_F(ManualLink, ClearingModeKeepsTheLinkAndTickingItClosesIt) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  devices.Plug(pty.slavePath());
  form->Timer1Timer();
  ASSERT_TRUE(Connected);

  // Leaving automatic mode keeps the open link and writes no log line.
  form->mode->setChecked(false);
  EXPECT_TRUE(form->lcom->isEnabled());
  EXPECT_TRUE(Connected);
  EXPECT_TRUE(Comm->IsOpen());
  EXPECT_TRUE(LogLines().isEmpty());

  // Going back to automatic closes the link: the pty sees the hang-up and one close line is
  // logged.
  form->mode->setChecked(true);
  EXPECT_FALSE(form->lcom->isEnabled());
  EXPECT_FALSE(Connected);
  EXPECT_FALSE(Comm->IsOpen());
  EXPECT_TRUE(pty.Hungup());
  EXPECT_EQ(LogLines(), QStringList({kNotConnected}));
  EXPECT_EQ(Indicator(), clLime) << "the switch leaves the indicator alone";
}

// ConnectPort on a second port while the first is open leaves Comm on the first.
TEST_F(ManualLink, AnOpenLinkIsNeverReopenedOnAnotherPort) {
  Pty first;
  Pty second;
  ASSERT_TRUE(first.ok() && second.ok());
  ChoosePort(first.slavePath());
  ASSERT_TRUE(Connected);
  ConnectPort(second.slavePath());
  EXPECT_EQ(Comm->CommPort, first.slavePath());
  EXPECT_TRUE(Connected);
}

class PortWatch : public WindowTest {};

// Plug makes the scripted devices report the pty, so one run of the watch opens it and shows its
// path in the list, without logging or ticking.
TEST_F(PortWatch, FollowsTheBoardInAutomaticMode) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  devices.Plug(pty.slavePath());
  form->Timer1Timer();
  EXPECT_TRUE(Connected);
  EXPECT_EQ(form->lcom->currentText().toStdString(), pty.slavePath());
  EXPECT_EQ(Indicator(), clLime);
  EXPECT_TRUE(LogLines().isEmpty()) << "the watch logs nothing";
  EXPECT_EQ(TickTimer, 0u) << "the watch starts no tick";
  EXPECT_TRUE(pty.ReadFor(100).empty());

  devices.Unplug();
  for (int run = 0; run < 2; ++run) {  // the second run closes a closed link: no effect
    form->Timer1Timer();
    EXPECT_FALSE(Connected);
    EXPECT_FALSE(Comm->IsOpen());
    EXPECT_EQ(Indicator(), clRed);
  }
  EXPECT_TRUE(pty.Hungup());
}

// The indicator follows what the watch finds, not whether the open worked: lime while the held
// port leaves Connected false.
TEST_F(PortWatch, ABusyPortShowsLimeWhileTheLinkStaysClosed) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  const auto holder = platform::OpenSerialPort(pty.slavePath());
  ASSERT_NE(holder, nullptr);
  devices.Plug(pty.slavePath());
  form->Timer1Timer();
  EXPECT_EQ(Indicator(), clLime);
  EXPECT_FALSE(Connected);
}

// The second board moves the list to its path, while the open link stays on the first port.
TEST_F(PortWatch, ABoardOnAnotherPortChangesTheListButNotTheLink) {
  Pty first;
  Pty second;
  ASSERT_TRUE(first.ok() && second.ok());
  devices.Plug(first.slavePath());
  form->Timer1Timer();
  ASSERT_TRUE(Connected);
  devices.Plug(second.slavePath());
  form->Timer1Timer();
  EXPECT_EQ(form->lcom->currentText().toStdString(), second.slavePath());
  EXPECT_EQ(Comm->CommPort, first.slavePath());
  EXPECT_TRUE(Connected);
}

// The rising scan count shows the watch still scans in manual mode, while the link, the indicator
// and the list keep their starting values.
TEST_F(PortWatch, LooksInManualModeButChangesNothing) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  form->mode->setChecked(false);
  devices.Plug(pty.slavePath());
  const int scans = devices.scans;
  form->Timer1Timer();
  EXPECT_GT(devices.scans, scans);
  EXPECT_FALSE(Connected);
  EXPECT_EQ(Indicator(), clRed);
  EXPECT_EQ(form->lcom->currentText(), QStringLiteral("COM1"));
}

// No manual Timer1Timer call here: the window's own 1500 ms timer must open the plugged port.
TEST_F(PortWatch, RunsByItselfEvery1500Ms) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  EXPECT_EQ(form->Timer1->interval(), 1500);
  devices.Plug(pty.slavePath());
  EXPECT_TRUE(WaitUntil([] { return Connected.load(); }));
}

}  // namespace
}  // namespace testbench
