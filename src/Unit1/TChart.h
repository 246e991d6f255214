#pragma once
// The chart: a title, a legend, a time axis at the bottom, a value axis at the left and line traces, drawn
// with QPainter. Changes of the data ask for a repaint, which comes at most once a frame.
#include <memory>
#include <vector>

#include <QPointF>
#include <QTimer>
#include <QWidget>

#include "Unit1/ChartAxis.h"
#include "Unit1/TFastLineSeries.h"

class TChart : public QWidget {
  Q_OBJECT

 public:
  explicit TChart(QWidget* parent = nullptr);

  void SetTitle(const QString& title) { title_ = title; }
  const QString& Title() const { return title_; }

  TFastLineSeries* AddSeries(const QString& title, QColor color);
  const std::vector<std::unique_ptr<TFastLineSeries>>& Series() const { return series_; }

  TChartAxis& BottomAxis() { return bottomAxis_; }
  TChartAxis& LeftAxis() { return leftAxis_; }
  // The X range of all points of all traces (minimum > maximum when there are none).
  AxisRange DataRangeX() const;
  // The bottom axis's range as it is drawn now.
  AxisRange ShownRangeX() const { return bottomAxis_.Shown(DataRangeX()); }

  // Asks for a repaint at the next frame; any number of calls within a frame give one repaint.
  void RequestRepaint();

  // Draws the whole chart into `painter` at `size` (what paintEvent shows; also used to render offscreen).
  void Draw(QPainter& painter, QSize size);

 signals:
  void DblClick();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  struct Layout;
  Layout ComputeLayout(QSize size) const;
  void DrawGrid(QPainter& painter, const Layout& layout, AxisRange x) const;
  void DrawTraces(QPainter& painter, const Layout& layout, AxisRange x);
  void DrawAxes(QPainter& painter, const Layout& layout, AxisRange x) const;
  void DrawLegend(QPainter& painter, const Layout& layout) const;
  AxisRange ShownRangeY() const { return leftAxis_.Shown({0, 0}); }

  QString title_;
  std::vector<std::unique_ptr<TFastLineSeries>> series_;
  TChartAxis bottomAxis_;
  TChartAxis leftAxis_;
  QTimer frameTimer_;
  std::vector<QPointF> polyline_;  // reused from frame to frame
};
