// Frame time of the chart: two traces fed at 1 kHz, 10k, 100k and 1M points a trace, with a 10 s window and
// with the whole history in view, drawn offscreen. The reference is Qt Charts fed with one replace() a frame.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "Unit1/TChart.h"

#ifdef TESTBENCH_HAVE_QTCHARTS
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QValueAxis>
#endif

namespace {

constexpr QSize kChartSize(560, 322);
// Each frame adds 17 points to each trace, so 17 × 60 = 1020 points a second, the nearest whole
// count above 1000 / 60 ≈ 16.7.
constexpr int kPointsPerFrame = 17;   // 1 kHz at 60 frames a second
// X counts one unit per point, so a delay of 4 shifts each RX point 4 units right of the TX point
// that has the same value.
constexpr std::int32_t kEchoDelayMs = 4;  // RX follows TX by this much
// At one point per unit, the window spans the last 10,000 points of TX.
constexpr std::int32_t kWindowMs = 10'000;

// The cast wraps, so i = 254 gives 255 and i = 255 gives 0. Each trace is a sawtooth repeating
// every 256 points, always inside the fixed 0..280 left axis.
std::uint8_t ByteAt(std::int64_t i) { return static_cast<std::uint8_t>(i + 1); }

// Mean milliseconds a frame: `frame` runs `warmUp` times unmeasured, then until `budgetMs` passes (at least
// `minFrames` times).
double MeanFrameMs(const std::function<void()>& frame, int warmUp, int minFrames, qint64 budgetMs) {
  for (int i = 0; i < warmUp; ++i) frame();
  QElapsedTimer clock;
  clock.start();
  int frames = 0;
  while (frames < minFrames || clock.elapsed() < budgetMs) {
    frame();
    ++frames;
  }
  return static_cast<double>(clock.nsecsElapsed()) / 1e6 / frames;
}

double OurFrameMs(int pointsPerTrace, bool window) {
  TChart chart;
  chart.resize(kChartSize);
  TFastLineSeries* tx = chart.AddSeries(QStringLiteral("TX"), Qt::red);
  TFastLineSeries* rx = chart.AddSeries(QStringLiteral("RX"), Qt::darkGreen);
  chart.LeftAxis().SetAutomatic(false);
  chart.LeftAxis().SetMinMax(0, 280);
  std::int64_t next = 0;
  // `next` is shared by the preload and every frame, so X keeps rising across both. One million
  // points plus the frames' additions stay far inside int32.
  const auto feed = [&](int count) {
    for (int i = 0; i < count; ++i, ++next) {
      tx->AddXY(static_cast<std::int32_t>(next), ByteAt(next));
      rx->AddXY(static_cast<std::int32_t>(next + kEchoDelayMs), ByteAt(next));
    }
  };
  // The whole history is loaded before timing, so the first measured frame already draws every
  // point.
  feed(pointsPerTrace);
  // One image is reused by every frame. Each frame opens its own QPainter, which ends with the
  // lambda before the next frame begins.
  QImage image(kChartSize, QImage::Format_ARGB32_Premultiplied);
  const auto frame = [&] {
    feed(kPointsPerFrame);
    // The window slides with the feed, covering [next - 10000, next] each frame. In whole-history
    // mode the bottom axis is not touched here.
    if (window) {
      chart.BottomAxis().SetAutomatic(false);
      chart.BottomAxis().SetMinMax(static_cast<double>(next - kWindowMs), static_cast<double>(next));
    }
    QPainter painter(&image);
    chart.Draw(painter, kChartSize);
  };
  return MeanFrameMs(frame, 5, 50, 500);
}

#ifdef TESTBENCH_HAVE_QTCHARTS
// The same points are kept in two QLists. Each frame hands each series the whole list through
// replace(), so the work per frame grows with the history.
double QtChartsFrameMs(int pointsPerTrace, bool window) {
  auto* chart = new QChart;  // owned by the view
  auto* tx = new QLineSeries;
  auto* rx = new QLineSeries;
  chart->addSeries(tx);
  chart->addSeries(rx);
  auto* xAxis = new QValueAxis;
  auto* yAxis = new QValueAxis;
  chart->addAxis(xAxis, Qt::AlignBottom);
  chart->addAxis(yAxis, Qt::AlignLeft);
  // Both series attach to both axes, so one setRange on each axis moves both traces.
  for (QLineSeries* s : {tx, rx}) {
    s->attachAxis(xAxis);
    s->attachAxis(yAxis);
  }
  yAxis->setRange(0, 280);
  QChartView view(chart);
  view.resize(kChartSize);
  QList<QPointF> txPoints;
  QList<QPointF> rxPoints;
  std::int64_t next = 0;
  const auto feed = [&](int count) {
    for (int i = 0; i < count; ++i, ++next) {
      txPoints.append(QPointF(static_cast<double>(next), ByteAt(next)));
      rxPoints.append(QPointF(static_cast<double>(next + kEchoDelayMs), ByteAt(next)));
    }
  };
  feed(pointsPerTrace);
  QImage image(kChartSize, QImage::Format_ARGB32_Premultiplied);
  const auto frame = [&] {
    feed(kPointsPerFrame);
    tx->replace(txPoints);
    rx->replace(rxPoints);
    if (window) {
      xAxis->setRange(static_cast<double>(next - kWindowMs), static_cast<double>(next));
    } else {
      // The last RX point sits at next - 1 + 4, so an upper bound of next + 4 keeps it in view.
      xAxis->setRange(0, static_cast<double>(next + kEchoDelayMs));
    }
    QPainter painter(&image);
    view.render(&painter);
  };
  return MeanFrameMs(frame, 1, 2, 2000);
}
#endif

// Integer division truncates: 10,000 gives "10k", and 1,500,000 would give "1M".
std::string Points(int n) { return n >= 1'000'000 ? std::to_string(n / 1'000'000) + "M" : std::to_string(n / 1000) + "k"; }

}  // namespace

int main(int argc, char* argv[]) {
  // The offscreen platform is used unless the caller has already chosen one, so the bench runs
  // without a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Three sizes times two views make six figures. Each call builds a fresh chart and a fresh feed.
  for (int points : {10'000, 100'000, 1'000'000}) {
    for (bool window : {true, false}) {
      const std::string figure =
          "chart frame, 2 traces of " + Points(points) + " points, " + (window ? "10 s window" : "whole history");
      const double ours = OurFrameMs(points, window);
#ifdef TESTBENCH_HAVE_QTCHARTS
      const double reference = QtChartsFrameMs(points, window);
      // The ratio is reference over ours, so above 1 means our frame is faster: 10 ms against 2 ms
      // prints 5.0.
      std::printf("%s: %.3f ms (reference Qt Charts replace() per frame %.3f ms, ratio %.1f)\n", figure.c_str(), ours,
                  reference, reference / ours);
#else
      std::printf("%s: %.3f ms (reference Qt Charts not built, ratio n/a)\n", figure.c_str(), ours);
#endif
      // Flushing shows each figure as soon as it is measured, before the slower cases run.
      std::fflush(stdout);
    }
  }
  return 0;
}
