// Opening and closing the link: by hand through the port list and the mode switch, and by the port watch.
#include <QCheckBox>
#include <QComboBox>

#include "Unit1/Colors.h"
#include "Unit1/LinkState.h"
#include "Unit1/TShape.h"
#include "Unit1/Unit1.h"
#include "devices/DevicePortLookup.h"

void ConnectPort(const std::string& portName) {
  if (Connected) return;  // an open link is never reopened, whatever the name
  Comm->BaudRate = 19200;
  Comm->StopBits = 1;
  Comm->Bits = 8;
  Comm->CommPort = portName;
  Comm->ReadInterval = 1;
  try {
    if (Comm->OpenPort()) {
      Form1->ind->SetBrushColor(QColor::fromRgb(clLime));
      Connected = true;
    }
  } catch (...) {
    // A port that is missing or busy leaves the link closed; the window shows no errors.
  }
}

void TForm1::lcomChange() {
  if (mode->isChecked()) return;
  // The tick stops before the link closes, so no tick is half way through a write meanwhile.
  StopTickTimer();
  Connected = false;
  Comm->ClosePort();
  AppendLog(QStringLiteral("COM not connected..."));
  ConnectPort(lcom->currentText().toStdString());
  AppendLog(QString::fromStdString(Comm->CommPort) + QStringLiteral(" connected..."));
  StartTickTimer();
}

void TForm1::modeClick() {
  lcom->setEnabled(!mode->isChecked());
  if (lcom->isEnabled()) return;  // manual mode: the link stays as it is
  // Cleared before the close, so ticks stop asking for writes as early as they can.
  Connected = false;
  Comm->ClosePort();
  AppendLog(QStringLiteral("COM not connected..."));
  update();
}

void TForm1::Timer1Timer() {
  const std::string portName = FindDevicePort(devices_, "COM", "Arduino");
  if (!mode->isChecked()) return;
  if (portName.empty()) {
    Connected = false;
    Comm->ClosePort();
    ind->SetBrushColor(QColor::fromRgb(clRed));
    return;
  }
  lcom->setEditText(QString::fromStdString(portName));
  ConnectPort(portName);
  ind->SetBrushColor(QColor::fromRgb(clLime));
}
