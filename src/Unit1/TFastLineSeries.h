#pragma once
// A line trace of the chart: its title and colour for the legend and its points, X in milliseconds of the
// day kept in ascending order, Y a byte.
#include <cstdint>

#include <QColor>
#include <QString>

#include "Unit1/TraceData.h"

class TFastLineSeries {
 public:
  TFastLineSeries(QString title, QColor color) : title_(std::move(title)), color_(color) {}

  const QString& Title() const { return title_; }
  QColor Color() const { return color_; }

  void AddXY(std::int32_t xMs, std::uint8_t y) { data_.Insert(xMs, y); }
  std::size_t Count() const { return data_.size(); }
  const TraceData& Data() const { return data_; }

 private:
  QString title_;
  QColor color_;
  TraceData data_;
};
