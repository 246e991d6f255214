#include "Unit1/Unit1.h"

#include <algorithm>
#include <clocale>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScreen>
#include <QSlider>

#include "Unit1/Colors.h"
#include "Unit1/FormFont.h"
#include "Unit1/LinkState.h"
#include "Unit1/TChart.h"
#include "Unit1/TShape.h"
#include "Unit1/ThinThumbStyle.h"
#include "platform/LinuxDeviceSource.h"
#include "platform/TickTimer.h"

namespace {

constexpr int kDesignWidth = 560;
constexpr int kDesignHeight = 402;
constexpr int kPanelHeight = 80;
constexpr int kSmallTextPx = 9;
constexpr int kFormTextPx = 11;
constexpr int kOpacity = 250;
constexpr int kPortWatchMs = 1500;
constexpr int kFrameMs = 16;
constexpr int kThumbLength = 9;

// Left edge of a control anchored to its parent's right side, laid out at `designLeft` in a parent of the
// design width.
int RightAnchored(int parentWidth, int designLeft) { return parentWidth - (kDesignWidth - designLeft); }

// Labels size themselves to their text, as laid out or wider: the system sans that stands in for Tahoma is
// wider than Tahoma.
int AutoSizedWidth(const QLabel* label, int designWidth) {
  return std::max(designWidth, label->sizeHint().width());
}

void SetColor(QWidget* widget, QPalette::ColorRole role, QRgb color) {
  QPalette palette = widget->palette();
  palette.setColor(role, QColor::fromRgb(color));
  widget->setPalette(palette);
}

QLabel* MakeLabel(QWidget* parent, const QString& text, const char* name) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setFont(FormFont(kSmallTextPx));
  return label;
}

}  // namespace

TForm1::TForm1() : ownDevices_(std::make_unique<platform::LinuxDeviceSource>()), devices_(*ownDevices_) {
  CreateWindow();
}

TForm1::TForm1(platform::DeviceSource& devices) : devices_(devices) { CreateWindow(); }

TForm1::~TForm1() { FormDestroy(); }

void TForm1::CreateWindow() {
  Form1 = this;
  setObjectName(QStringLiteral("Form1"));
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setWindowTitle(QStringLiteral("  Arduino Tindral. Test virtual COM"));
  setWindowOpacity(kOpacity / 255.0);
  setFont(FormFont(kFormTextPx));
  setAutoFillBackground(true);
  SetColor(this, QPalette::Window, clWhite);
  resize(kDesignWidth, kDesignHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->geometry().center() - QPoint(kDesignWidth / 2, kDesignHeight / 2));
  }
  CreateChart();
  CreatePanel();
  CreateMenuAndTimers();
  PlaceControls();
  FormCreate();
}

void TForm1::CreateChart() {
  Chart1 = new TChart(this);
  Chart1->setObjectName(QStringLiteral("Chart1"));
  Chart1->SetTitle(QStringLiteral("Software RX-TX UART"));
  Chart1->setToolTip(QStringLiteral("DBClick for maximized"));
  Series1 = Chart1->AddSeries(QStringLiteral("TX"), Qt::red);
  Series2 = Chart1->AddSeries(QStringLiteral("RX"), QColor::fromRgb(clGreen));
  connect(Chart1, &TChart::DblClick, this, &TForm1::Chart1DblClick);

  LabelText = MakeLabel(Chart1, QString(), "LabelText");
  Label1 = MakeLabel(Chart1, QStringLiteral("19200, 8, n, 1"), "Label1");
  for (QLabel* label : {LabelText, Label1}) {
    SetColor(label, QPalette::WindowText, clWhite);
    // White text on the chart's white top would not be seen: a one-pixel dark shadow keeps it readable.
    auto* shadow = new QGraphicsDropShadowEffect(label);  // owned by the label
    shadow->setOffset(1, 1);
    shadow->setBlurRadius(0);
    shadow->setColor(Qt::black);
    label->setGraphicsEffect(shadow);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);  // a press or double click there belongs to the chart
  }
}

void TForm1::CreatePanel() {
  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);

  Memo1 = new QPlainTextEdit(Panel1);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setFont(FormFont(kSmallTextPx));
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  SetColor(Memo1, QPalette::Base, clSilver);

  mode = new QCheckBox(QStringLiteral("auto"), Panel1);
  mode->setObjectName(QStringLiteral("mode"));
  mode->setChecked(true);

  Label2 = MakeLabel(Panel1, QStringLiteral("auto"), "Label2");

  lcom = new QComboBox(Panel1);
  lcom->setObjectName(QStringLiteral("lcom"));
  lcom->setEditable(true);
  lcom->setInsertPolicy(QComboBox::NoInsert);
  for (int n = 1; n <= 9; ++n) lcom->addItem(QStringLiteral("COM%1").arg(n));
  lcom->setEditText(QStringLiteral("COM1"));
  lcom->setEnabled(false);
  lcom->setToolTip(QStringLiteral("Select port"));

  ind = new TShape(Panel1);
  ind->setObjectName(QStringLiteral("ind"));
  ind->SetBrushColor(QColor::fromRgb(clRed));
  ind->setCursor(Qt::PointingHandCursor);
  ind->setToolTip(QStringLiteral("Connection status"));

  tb = new QSlider(Qt::Horizontal, Panel1);
  tb->setObjectName(QStringLiteral("tb"));
  tb->setRange(1, 99);
  tb->setPageStep(1);
  tb->setValue(50);
  tb->setTickPosition(QSlider::NoTicks);
  tb->setStyle(new ThinThumbStyle(kThumbLength, tb));  // owned by the slider

  // The window drags by the log, the indicator and the "auto" label.
  Memo1->viewport()->installEventFilter(this);
  Label2->installEventFilter(this);
  ind->installEventFilter(this);
  // The log and the list show the window's menu, not their own.
  for (QWidget* w : {static_cast<QWidget*>(Memo1), Memo1->viewport(), static_cast<QWidget*>(lcom),
                     static_cast<QWidget*>(lcom->lineEdit())}) {
    w->setContextMenuPolicy(Qt::NoContextMenu);
  }

  connect(mode, &QCheckBox::toggled, this, &TForm1::modeClick);
  connect(lcom, &QComboBox::currentTextChanged, this, &TForm1::OnPortTextChanged);
  connect(lcom, &QComboBox::textActivated, this, &TForm1::OnPortChosen);
  connect(tb, &QSlider::valueChanged, this, &TForm1::tbChange);
}

void TForm1::CreateMenuAndTimers() {
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  Close1 = PopupMenu1->addAction(QStringLiteral("Close"));
  Close1->setObjectName(QStringLiteral("Close1"));
  connect(Close1, &QAction::triggered, this, &TForm1::Close1Click);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(kPortWatchMs);
  connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);

  frameTimer_.setInterval(kFrameMs);
  connect(&frameTimer_, &QTimer::timeout, this, &TForm1::DrainSentTicks);
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceControls();
}

// Places every control as its anchors keep it when the window changes size.
void TForm1::PlaceControls() {
  const int w = width();
  const int h = height();
  Chart1->setGeometry(0, 0, w, h - kPanelHeight);
  LabelText->setGeometry(8, 5, AutoSizedWidth(LabelText, 137), 11);
  Label1->setGeometry(RightAnchored(w, 490), 5, AutoSizedWidth(Label1, 58), 11);
  Panel1->setGeometry(0, h - kPanelHeight, w, kPanelHeight);
  Memo1->setGeometry(8, 8, w - (kDesignWidth - 449), 49);
  mode->setGeometry(RightAnchored(w, 472), 13, 12, 14);
  Label2->setGeometry(RightAnchored(w, 490), 12, AutoSizedWidth(Label2, 22), 13);
  lcom->setGeometry(RightAnchored(w, 472), 33, 73, 21);
  ind->setGeometry(RightAnchored(w, 530), 15, 9, 9);
  tb->setGeometry(3, 63, w - (kDesignWidth - 545), 15);
}

void TForm1::FormCreate() {
  // Number and time text uses "." whatever the locale; the chart and the status line format their own text
  // and never ask the locale.
  std::setlocale(LC_NUMERIC, "C");
  QLocale::setDefault(QLocale::c());
  // Qt widgets always paint through a back buffer: double buffering needs no switch here.
  Period = tb->value();
  Chart1->BottomAxis().SetAutomatic(true);
  Chart1->LeftAxis().SetAutomatic(false);
  Chart1->LeftAxis().SetMinMax(0, 280);
  Comm = std::make_unique<TComm32>(notifyHost_);
  Comm->SetOnReceiveData([this](TComm32* sender, const std::uint8_t* buffer, std::uint16_t length) {
    CommReceiveData(sender, buffer, length);
  });
  Timer1->start();
  frameTimer_.start();
}

void TForm1::FormDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  // The tick goes first: killing it waits for a tick under way, so none reaches the component, the chart or the
  // status line from here on.
  if (TickTimer != 0) platform::KillTickTimer(TickTimer);
  TickTimer = 0;
  Timer1->stop();
  frameTimer_.stop();
  SentTicks.Clear();
  Connected = false;
  if (Comm) {
    try {
      Comm->ClosePort();
    } catch (...) {
      // Only the comms log's file can fail here, and a window being destroyed has nowhere to report it.
    }
    Comm.reset();
  }
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::OnPortTextChanged() {
  // Qt reports a choice from the list as a text change followed by an activation; the mark lasts until the
  // event loop turns, so that activation does not connect a second time.
  textChangeSeen_ = true;
  QTimer::singleShot(0, this, [this] { textChangeSeen_ = false; });
  lcomChange();
}

void TForm1::OnPortChosen() {
  // Choosing the item already shown changes no text, yet it is a choice: it reconnects like any other.
  if (!textChangeSeen_) lcomChange();
}

void TForm1::AppendLog(const QString& line) { Memo1->appendPlainText(line); }
