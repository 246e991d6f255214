#pragma once
// A filled circle with a thin black outline: the connection indicator.
#include <QColor>
#include <QWidget>

class TShape : public QWidget {
  Q_OBJECT

 public:
  explicit TShape(QWidget* parent = nullptr);

  QColor BrushColor() const { return brushColor_; }
  void SetBrushColor(QColor color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor brushColor_ = Qt::white;
};
