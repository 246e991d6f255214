#pragma once
// The test bench's main window: a chart of the bytes sent (TX) and received (RX) over a panel with the
// connection log, the automatic-mode switch, the port list, the connection indicator and the period slider.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QTimer>
#include <QWidget>

#include "Comm32/Comm32.h"
#include "Unit1/QtNotifyHost.h"
#include "Unit1/TickQueue.h"
#include "platform/DeviceSource.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QSlider;
class TChart;
class TFastLineSeries;
class TShape;

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  TForm1();  // watches the devices of this machine
  explicit TForm1(platform::DeviceSource& devices);
  ~TForm1() override;

  // Controls.
  TChart* Chart1 = nullptr;
  QLabel* LabelText = nullptr;
  QLabel* Label1 = nullptr;
  TFastLineSeries* Series1 = nullptr;
  TFastLineSeries* Series2 = nullptr;
  QFrame* Panel1 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QCheckBox* mode = nullptr;
  QLabel* Label2 = nullptr;
  QComboBox* lcom = nullptr;
  TShape* ind = nullptr;
  QSlider* tb = nullptr;
  QTimer* Timer1 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* Close1 = nullptr;

  // Handlers.
  void FormCreate();
  void FormDestroy();
  void FormMouseDown(const QPoint& globalPos);
  void FormMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, const QPoint& globalPos);
  void Chart1DblClick();
  void Close1Click();
  void lcomChange();
  void modeClick();
  void tbChange();
  void Timer1Timer();
  void CommReceiveData(TComm32* sender, const std::uint8_t* buffer, std::uint16_t length);
  // Plots what the ticks sent since the last frame, in order: the TX points, the axis slide, the status line.
  void DrainSentTicks();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void CreateWindow();
  void CreateChart();
  void CreatePanel();
  void CreateMenuAndTimers();
  void PlaceControls();
  void OnPortTextChanged();
  void OnPortChosen();
  void AppendLog(const QString& line);
  void StopTickTimer();   // the running one, if any; TickTimer keeps its value
  void StartTickTimer();  // a new one at the current Period

  std::unique_ptr<platform::DeviceSource> ownDevices_;
  platform::DeviceSource& devices_;
  QtNotifyHost notifyHost_;  // outlives Comm, whose notification window it hosts
  QTimer frameTimer_;
  std::vector<SentTick> drained_;
  bool systemMoveStarted_ = false;
  bool textChangeSeen_ = false;
  bool destroyed_ = false;
};

// Opens the link on `portName` unless it is open already; every failure is swallowed.
void ConnectPort(const std::string& portName);
// One tick of the test pattern, on the tick timer's thread: sends the next byte while the link is open.
void SendTick();
