#pragma once
// The period slider's look: the application's style with a thumb of a set length.
#include <QProxyStyle>

class ThinThumbStyle final : public QProxyStyle {
  Q_OBJECT

 public:
  ThinThumbStyle(int thumbLength, QObject* parent);

  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;

 private:
  int thumbLength_;
};
