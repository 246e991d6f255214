// The test pattern and the live plot: the tick on the timer's thread, what it hands to the window, the
// received bytes, and the slider that sets the period.
#include <QLabel>
#include <QSlider>

#include "Unit1/LinkState.h"
#include "Unit1/StatusLine.h"
#include "Unit1/TChart.h"
#include "Unit1/TimeOfDay.h"
#include "Unit1/Unit1.h"
#include "platform/TickTimer.h"

namespace {
// From this many TX points on, the time axis slides by one period per byte sent.
constexpr std::size_t kSlideFromPoints = 256;
}  // namespace

// Runs on the tick timer's thread and touches no widget: the window plots what it queues here.
void SendTick() {
  if (!Connected.load()) return;
  const auto byte = static_cast<std::uint8_t>(Counter.load() + 1);  // wraps 255 -> 0
  Counter.store(byte);
  // The link may close between the test above and here; a write on a closed component just fails.
  Comm->WriteData(&byte, 1);
  const std::int32_t sentAt = TimeOfDayMs();
  SentTicks.Push({sentAt, byte, Period.load(), TimeOfDayMs()});
}

void TForm1::StopTickTimer() {
  if (TickTimer != 0) platform::KillTickTimer(TickTimer);
}

void TForm1::StartTickTimer() {
  TickTimer = platform::StartTickTimer(static_cast<std::uint32_t>(Period.load()), &SendTick);
}

void TForm1::tbChange() {
  Period = tb->value();
  StopTickTimer();
  StartTickTimer();
}

void TForm1::CommReceiveData(TComm32*, const std::uint8_t* buffer, std::uint16_t length) {
  if (buffer == nullptr || length == 0) return;
  Series2->AddXY(TimeOfDayMs(), buffer[0]);
  Chart1->RequestRepaint();
}

void TForm1::DrainSentTicks() {
  SentTicks.TakeAll(drained_);
  if (drained_.empty()) return;
  TChartAxis& bottom = Chart1->BottomAxis();
  for (const SentTick& tick : drained_) {
    Series1->AddXY(tick.timeMs, tick.byte);
    if (Series1->Count() >= kSlideFromPoints) {
      // The axis keeps the range it last showed; that range is read once, when sliding begins.
      if (bottom.Automatic()) bottom.SetAutomatic(false, Chart1->ShownRangeX());
      bottom.SetMinMax(bottom.Minimum() + tick.periodMs, bottom.Maximum() + tick.periodMs);
    }
  }
  const SentTick& last = drained_.back();
  LabelText->setText(StatusLineText(last.periodMs, last.byte, last.statusTimeMs));
  LabelText->resize(std::max(LabelText->width(), LabelText->sizeHint().width()), LabelText->height());
  Chart1->RequestRepaint();
}
