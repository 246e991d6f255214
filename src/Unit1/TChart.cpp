/*
 * Draws a chart widget with QPainter: Draw fills a white-to-silver vertical gradient, lays out the
 * title, legend and plot area from the current font, then paints grid, traces, axes and legend in
 * that order. The shown X range is the bottom axis applied to the data range of all series; the Y
 * range comes from the left axis alone. Repaints go through a single-shot frame timer, so a burst
 * of data changes gives one paint. polyline_ lives between paints as the buffer each series is
 * reduced into.
 */
#include "Unit1/TChart.h"

#include <algorithm>

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include "Unit1/PlotReduction.h"

namespace {
constexpr int kFrameMs = 16;
constexpr double kMargin = 8;
constexpr double kTickLength = 4;
constexpr double kLabelGap = 12;  // at least this much room between two axis labels
constexpr double kLegendLine = 18;
const QColor kSilver(192, 192, 192);
const QColor kTitleColor(0, 0, 255);
const QColor kWallPen(128, 128, 128);
const QColor kGridPen(200, 200, 200);
}  // namespace

// Rectangles and font sizes computed once per paint and handed to every Draw step, so all of them
// agree on where the plot is.
struct TChart::Layout {
  QRectF plot;
  QRectF title;
  QRectF legend;
  double lineHeight = 0;
  double timeLabelWidth = 0;
};

// Single-shot, so the timer fires once per request rather than ticking while nothing changes.
TChart::TChart(QWidget* parent) : QWidget(parent) {
  frameTimer_.setSingleShot(true);
  frameTimer_.setInterval(kFrameMs);
  connect(&frameTimer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

TFastLineSeries* TChart::AddSeries(const QString& title, QColor color) {
  series_.push_back(std::make_unique<TFastLineSeries>(title, color));
  return series_.back().get();
}

// Starts at {1, 0} so a chart with no points reports minimum > maximum; with points it relies on
// each series being sorted, so FirstX and LastX are its extremes, e.g. [100..500] and [300..900]
// give {100, 900}.
AxisRange TChart::DataRangeX() const {
  AxisRange range{1, 0};
  bool any = false;
  for (const auto& s : series_) {
    if (s->Data().empty()) continue;
    const double first = s->Data().FirstX();
    const double last = s->Data().LastX();
    range = any ? AxisRange{std::min(range.minimum, first), std::max(range.maximum, last)} : AxisRange{first, last};
    any = true;
  }
  return range;
}

void TChart::RequestRepaint() {
  // Restarting an active QTimer would push its timeout back, so calls every few milliseconds could
  // postpone the repaint forever; starting only when idle keeps one paint per 16 ms.
  if (!frameTimer_.isActive()) frameTimer_.start();
}

void TChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  Draw(painter, size());
}

void TChart::mouseDoubleClickEvent(QMouseEvent* event) {
  // Marks the double click handled here so it goes no further up the parent chain.
  event->accept();
  emit DblClick();
}

TChart::Layout TChart::ComputeLayout(QSize size) const {
  const QFontMetricsF metrics(font());
  Layout layout;
  layout.lineHeight = metrics.height();
  layout.timeLabelWidth = metrics.horizontalAdvance(QStringLiteral("00:00:00.000"));
  // Width of the widest expected value label, since the left axis is fixed at 0 to 280.
  const double valueLabelWidth = metrics.horizontalAdvance(QStringLiteral("280"));

  const double titleWidth = metrics.horizontalAdvance(title_);
  layout.title = QRectF((size.width() - titleWidth) / 2, 4, titleWidth, layout.lineHeight);

  double legendTextWidth = 0;
  for (const auto& s : series_) legendTextWidth = std::max(legendTextWidth, metrics.horizontalAdvance(s->Title()));
  // Padding, sample line, gap, text, padding: a widest title of 20 px gives 6 + 18 + 4 + 20 + 6 =
  // 54 px.
  const double legendWidth = 6 + kLegendLine + 4 + legendTextWidth + 6;
  // Four pixels above and below one line per series: two series at a 14 px line height give 36 px.
  const double legendHeight = 4 + static_cast<double>(series_.size()) * layout.lineHeight + 4;
  const double plotTop = layout.title.bottom() + 8;
  layout.legend = QRectF(size.width() - kMargin - legendWidth, plotTop, legendWidth, legendHeight);

  const double left = kMargin + valueLabelWidth + kTickLength + 3;
  // Half a time label is kept free to the right so a label centred on the last tick does not run
  // into the legend.
  const double right = layout.legend.left() - kMargin - layout.timeLabelWidth / 2;
  // Room under the plot for a tick and one line of time labels.
  const double bottom = size.height() - kMargin - layout.lineHeight - kTickLength - 2;
  // The max calls keep the plot at least one pixel wide and high in a very small window.
  layout.plot = QRectF(QPointF(left, plotTop), QPointF(std::max(left + 1, right), std::max(plotTop + 1, bottom)));
  return layout;
}

void TChart::Draw(QPainter& painter, QSize size) {
  painter.setFont(font());
  QLinearGradient background(0, 0, 0, size.height());
  background.setColorAt(0, Qt::white);
  background.setColorAt(1, kSilver);
  painter.fillRect(QRect(QPoint(0, 0), size), background);

  // Layout is computed after the background fill and before any text, from the same font set on
  // the painter above.
  const Layout layout = ComputeLayout(size);
  const AxisRange x = ShownRangeX();
  painter.setPen(kTitleColor);
  painter.drawText(layout.title, Qt::AlignCenter, title_);
  DrawGrid(painter, layout, x);
  DrawTraces(painter, layout, x);
  DrawAxes(painter, layout, x);
  DrawLegend(painter, layout);
}

void TChart::DrawGrid(QPainter& painter, const Layout& layout, AxisRange x) const {
  const QRectF& plot = layout.plot;
  painter.setPen(QPen(kGridPen, 1, Qt::DotLine));
  // DrawAxes calls AxisTicks with the same arguments, so grid lines land exactly on the labelled
  // ticks; the spacing asked for is one time label plus the gap.
  for (double t : AxisTicks(x, plot.width(), layout.timeLabelWidth + kLabelGap, TimeAxisSteps())) {
    // Linear map from time to pixels: range 0..1000 over a 500 px plot puts t = 250 at left + 125.
    const double px = plot.left() + (t - x.minimum) * plot.width() / (x.maximum - x.minimum);
    painter.drawLine(QPointF(px, plot.top()), QPointF(px, plot.bottom()));
  }
  const AxisRange y = ShownRangeY();
  for (double v : AxisTicks(y, plot.height(), layout.lineHeight + 2, ValueAxisSteps())) {
    // Y grows upward, so values are measured up from the bottom edge: 140 in 0..280 over 200 px
    // sits at bottom - 100.
    const double py = plot.bottom() - (v - y.minimum) * plot.height() / (y.maximum - y.minimum);
    painter.drawLine(QPointF(plot.left(), py), QPointF(plot.right(), py));
  }
  // The back wall: a frame with a clear brush, so the background shows through.
  painter.setPen(kWallPen);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(plot);
}

void TChart::DrawTraces(QPainter& painter, const Layout& layout, AxisRange x) {
  const AxisRange y = ShownRangeY();
  const PlotMapping map{x.minimum,          x.maximum,           layout.plot.left(), layout.plot.right(),
                        layout.plot.top(), layout.plot.bottom(), y.minimum,          y.maximum};
  // save and restore keep the clip and the antialiasing change from reaching the axes and legend
  // drawn after.
  painter.save();
  // Widened by one pixel so points that map onto the right or bottom edge are still drawn.
  painter.setClipRect(layout.plot.adjusted(0, 0, 1, 1));
  painter.setRenderHint(QPainter::Antialiasing, false);
  for (const auto& s : series_) {
    // The reduced points go into the member buffer, so its capacity carries over between frames; a
    // trace with nothing to draw is skipped.
    ReduceTrace(s->Data(), map, polyline_);
    if (polyline_.empty()) continue;
    painter.setPen(QPen(s->Color(), 1));
    painter.drawPolyline(polyline_.data(), static_cast<int>(polyline_.size()));
  }
  painter.restore();
}

void TChart::DrawAxes(QPainter& painter, const Layout& layout, AxisRange x) const {
  const QRectF& plot = layout.plot;
  painter.setPen(Qt::black);
  painter.drawLine(plot.bottomLeft(), plot.bottomRight());
  painter.drawLine(plot.bottomLeft(), plot.topLeft());

  for (double t : AxisTicks(x, plot.width(), layout.timeLabelWidth + kLabelGap, TimeAxisSteps())) {
    const double px = plot.left() + (t - x.minimum) * plot.width() / (x.maximum - x.minimum);
    painter.drawLine(QPointF(px, plot.bottom()), QPointF(px, plot.bottom() + kTickLength));
    // A box twice the label width centred on the tick, so the time text sits centred under it.
    const QRectF box(px - layout.timeLabelWidth, plot.bottom() + kTickLength + 1, 2 * layout.timeLabelWidth,
                     layout.lineHeight);
    painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop, QString::fromStdString(FormatTimeOfDay(t)));
  }
  const AxisRange y = ShownRangeY();
  for (double v : AxisTicks(y, plot.height(), layout.lineHeight + 2, ValueAxisSteps())) {
    const double py = plot.bottom() - (v - y.minimum) * plot.height() / (y.maximum - y.minimum);
    painter.drawLine(QPointF(plot.left() - kTickLength, py), QPointF(plot.left(), py));
    // Value labels fill the space from the window's left edge to just before the tick, right
    // aligned; the value is cut to a whole number.
    const QRectF box(0, py - layout.lineHeight / 2, plot.left() - kTickLength - 2, layout.lineHeight);
    painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, QString::number(static_cast<int>(v)));
  }
}

void TChart::DrawLegend(QPainter& painter, const Layout& layout) const {
  painter.setPen(Qt::black);
  painter.setBrush(Qt::white);
  painter.drawRect(layout.legend);
  // Rows start four pixels below the legend's top and step one line each, matching the height
  // ComputeLayout gave the legend.
  double rowTop = layout.legend.top() + 4;
  for (const auto& s : series_) {
    const double mid = rowTop + layout.lineHeight / 2;
    const double lineLeft = layout.legend.left() + 6;
    painter.setPen(QPen(s->Color(), 2));
    painter.drawLine(QPointF(lineLeft, mid), QPointF(lineLeft + kLegendLine, mid));
    painter.setPen(Qt::black);
    const QRectF textBox(lineLeft + kLegendLine + 4, rowTop, layout.legend.right() - lineLeft - kLegendLine - 4,
                         layout.lineHeight);
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, s->Title());
    rowTop += layout.lineHeight;
  }
}
