// The test pattern and the live plot: what a tick sends and plots, the axis slide, the status line, received
// bytes, and the tick timer's life with the window.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QSlider>

#include "Unit1/StatusLine.h"
#include "Unit1/TChart.h"
#include "WindowTestSupport.h"

namespace testbench {
namespace {

// Milliseconds in a day; time-of-day values run from 0 to kMsPerDay - 1.
constexpr std::int32_t kMsPerDay = 86'400'000;

class TickAndPlot : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(pty.ok());
    ConnectPort(pty.slavePath());  // as the port watch opens it: no tick timer runs
    ASSERT_TRUE(Connected);
    // Time-of-day reads now come from FakeNow, so TickAt fixes each tick's time through
    // g_fakeNowMs.
    SetTimeOfDaySource(&FakeNow);
  }
  // One tick at `nowMs`, plotted as the next frame would.
  void TickAt(std::int32_t nowMs) {
    g_fakeNowMs = nowMs;
    SendTick();
    // Draining straight after the send puts the point on the series at once, without running the
    // event loop.
    form->DrainSentTicks();
  }
  // Returns the TX x values in series order, used to check where points land across midnight.
  std::vector<std::int32_t> TxTimes() const {
    std::vector<std::int32_t> xs;
    for (std::size_t i = 0; i < form->Series1->Count(); ++i) xs.push_back(form->Series1->Data().At(i).x);
    return xs;
  }

  Pty pty;
};

TEST_F(TickAndPlot, SendsTheCounterPlusOneWrappingAfter255) {
  const struct {
    std::uint8_t start;
    std::vector<std::uint8_t> sent;
  } cases[] = {{0, {1}}, {254, {255, 0, 1}}};
  for (const auto& c : cases) {
    Counter = c.start;
    // All ticks share one time, since only the bytes, the counter and the y value are checked.
    for (std::size_t i = 0; i < c.sent.size(); ++i) TickAt(1000);
    EXPECT_EQ(pty.Read(c.sent.size()), c.sent);
    EXPECT_EQ(Counter, c.sent.back());
    EXPECT_EQ(form->Series1->Data().At(form->Series1->Count() - 1).y, c.sent.back()) << "the TX point is the byte";
  }
}

TEST_F(TickAndPlot, AClosedLinkSendsNothingAndTheSequenceGoesOnWhenItReopens) {
  Counter = 41;
  form->mode->setChecked(false);
  // Unchecking and then checking the mode closes the link.
  form->mode->setChecked(true);  // back to automatic: closes the link
  ASSERT_FALSE(Connected);
  for (int i = 0; i < 3; ++i) TickAt(1000 + i);
  // Counter stays at 41 through the closed ticks, so the tick after the reopen sends 42.
  EXPECT_EQ(Counter, 41);
  EXPECT_EQ(form->Series1->Count(), 0u);
  EXPECT_TRUE(form->LabelText->text().isEmpty());
  EXPECT_TRUE(pty.ReadFor(100).empty());

  ConnectPort(pty.slavePath());
  TickAt(2000);
  EXPECT_EQ(pty.Read(1), std::vector<std::uint8_t>{42});
}

TEST_F(TickAndPlot, StatusLineShowsPeriodCounterAndTime) {
  Period = 5;
  Counter = 6;
  TickAt(13 * 3'600'000 + 14 * 60'000 + 15'678);
  // Period and counter are padded to three places and the time cut to whole seconds; counter 6
  // shows as 7 because the tick sends and stores 7 first, and 15'678 ms shows as 15.
  EXPECT_EQ(form->LabelText->text(), QStringLiteral("[  5 ms]   7 - 13:14:15"));

  const struct {
    std::int32_t period;
    std::uint8_t counter;
    std::int32_t timeMs;
    const char* text;
  } cases[] = {{50, 255, 0, "[ 50 ms] 255 - 00:00:00"},
               {99, 0, kMsPerDay - 1, "[ 99 ms]   0 - 23:59:59"},
               {1, 12, 3'600'000 + 999, "[  1 ms]  12 - 01:00:00"}};
  // The cases cover counter 255, the last millisecond of the day, and milliseconds dropped below
  // one second.
  for (const auto& c : cases) EXPECT_EQ(StatusLineText(c.period, c.counter, c.timeMs), QLatin1String(c.text));
}

class AxisSlide : public TickAndPlot, public ::testing::WithParamInterface<std::int32_t> {};

// With period 5 and t0 = 36'000'000, the 256th point fixes the axis at 36'000'005 to 36'001'280,
// i.e. from t0 + period to the newest time plus one period.
TEST_P(AxisSlide, StartsAtThe256thPointAndMovesOnePeriodPerByteSent) {
  const std::int32_t period = GetParam();
  Period = period;
  const std::int32_t t0 = 10 * 3'600'000;
  for (int i = 0; i < 255; ++i) TickAt(t0 + i * period);
  TChartAxis& axis = form->Chart1->BottomAxis();
  ASSERT_TRUE(axis.Automatic()) << "255 points: the axis still follows the data";

  TickAt(t0 + 255 * period);
  ASSERT_FALSE(axis.Automatic());
  EXPECT_EQ(axis.Minimum(), t0 + period);
  EXPECT_EQ(axis.Maximum(), t0 + 255 * period + period);

  // Each further byte sent shifts both ends by one period.
  TickAt(t0 + 256 * period);
  EXPECT_EQ(axis.Minimum(), t0 + 2 * period);
  EXPECT_EQ(axis.Maximum(), t0 + 255 * period + 2 * period);

  // A pause with the link closed: the range moves only with bytes sent, so the next point lies beyond it.
  Connected = false;
  // With Connected false this tick sends nothing, so the axis does not move.
  TickAt(t0 + 300 * period);
  Connected = true;
  const std::int32_t late = t0 + 256 * period + 10'000;
  TickAt(late);
  // The maximum grew by one period for the byte sent at `late`, not up to `late` itself, which
  // leaves that point past the right edge.
  EXPECT_EQ(axis.Maximum(), t0 + 255 * period + 3 * period);
  EXPECT_GT(late, axis.Maximum());
}

// The same slide checks run with periods of 5 and 50 ms.
INSTANTIATE_TEST_SUITE_P(Periods, AxisSlide, ::testing::Values(5, 50));

TEST_F(TickAndPlot, ADeliveryOfSeveralBytesPlotsItsFirstByteOnly) {
  g_fakeNowMs = 5000;
  pty.Write({9, 8, 7});
  EXPECT_TRUE(WaitUntil([&] { return form->Series2->Count() >= 1; }));
  RunEventsFor(50);
  ASSERT_EQ(form->Series2->Count(), 1u);
  EXPECT_EQ(form->Series2->Data().At(0).y, 9);
  // The RX point's x is the fake time when the bytes arrived.
  EXPECT_EQ(form->Series2->Data().At(0).x, 5000);
  EXPECT_EQ(form->Series1->Count(), 0u);
  EXPECT_TRUE(form->LabelText->text().isEmpty()) << "received bytes leave the status line alone";

  Connected = false;  // plotted whether or not the link counts as open
  const std::uint8_t late[] = {3, 4};
  // Calling the receive handler directly with two bytes adds one point, from the first byte only.
  form->CommReceiveData(Comm.get(), late, 2);
  EXPECT_EQ(form->Series2->Count(), 2u);
}

TEST_F(TickAndPlot, AtMidnightNewPointsGoAheadOfTheOlderOnes) {
  TickAt(kMsPerDay - 10);
  TickAt(kMsPerDay - 5);
  // After midnight the times restart near 0; the series order shows 3 and 8 ahead of the older
  // points.
  TickAt(3);
  TickAt(8);
  EXPECT_EQ(TxTimes(), (std::vector<std::int32_t>{3, 8, kMsPerDay - 10, kMsPerDay - 5}));
}

TEST_F(TickAndPlot, TheSliderRestartsTheTickWhichSendsOnItsOwnThread) {
  // Ticks now come from the timer thread, so they use the real clock.
  SetTimeOfDaySource(nullptr);
  form->tb->setValue(2);
  EXPECT_EQ(Period, 2);
  const std::uint32_t first = TickTimer;
  EXPECT_NE(first, 0u);
  std::vector<std::uint8_t> sent = pty.Read(5);
  ASSERT_GE(sent.size(), 5u);
  sent.resize(5);  // more may have come meanwhile
  // The fixture's counter starts at 0, so the first five bytes are 1 to 5.
  EXPECT_EQ(sent, (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(WaitUntil([&] { return form->Series1->Count() >= 5; })) << "the frames plot what the tick sent";

  form->tb->setValue(3);
  // A new slider value replaces the timer, giving TickTimer a new value.
  EXPECT_NE(TickTimer, first);
}

TEST_F(TickAndPlot, NoTickReachesAnythingOnceTheWindowIsDestroyed) {
  SetTimeOfDaySource(nullptr);
  form->tb->setValue(1);
  // Waiting for several ticks shows the timer is running before the window is destroyed.
  ASSERT_TRUE(WaitUntil([] { return Counter.load() > 3; }));
  form.reset();
  EXPECT_TRUE(pty.Hungup()) << "destroying the window closes the port";
  EXPECT_EQ(Comm, nullptr);
  const std::uint8_t last = Counter;
  // At a 1 ms period, 30 ms covers many ticks; Counter must not move during it.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(Counter, last);
  std::vector<SentTick> left;
  // No sent ticks are left queued for plotting.
  SentTicks.TakeAll(left);
  EXPECT_TRUE(left.empty());
}

}  // namespace
}  // namespace testbench
