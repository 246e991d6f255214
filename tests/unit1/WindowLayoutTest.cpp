// The window as a person meets it: controls, places and texts, anchors, dragging, the maximise toggle, the
// menu, and number text under a locale that writes decimal commas.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include <QAction>
#include <QContextMenuEvent>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QSlider>
#include <QStyle>
#include <QTemporaryDir>

#include "Unit1/ChartAxis.h"
#include "Unit1/Colors.h"
#include "Unit1/StatusLine.h"
#include "Unit1/TChart.h"
#include "WindowTestSupport.h"

namespace testbench {
namespace {

class Window : public WindowTest {};

// Checks every control at the 560x402 start size, then the texts, colours, axes, list entries and
// link state.
TEST_F(Window, StartsWithEveryControlInItsPlace) {
  const struct {
    QWidget* control;
    QRect geometry;
  } places[] = {
      {form->Chart1, {0, 0, 560, 322}}, {form->Panel1, {0, 322, 560, 80}}, {form->Memo1, {8, 8, 449, 49}},
      {form->mode, {472, 13, 12, 14}},  {form->lcom, {472, 33, 73, 21}},   {form->ind, {530, 15, 9, 9}},
      {form->tb, {3, 63, 545, 15}},
  };
  // The object name in the failure message tells which control is misplaced.
  for (const auto& p : places) EXPECT_EQ(p.control->geometry(), p.geometry) << p.control->objectName().toStdString();
  // Labels size themselves to their text: as laid out, or wider where the stand-in font is wider.
  const struct {
    QLabel* label;
    QRect geometry;
  } labels[] = {{form->LabelText, {8, 5, 137, 11}}, {form->Label1, {490, 5, 58, 11}}, {form->Label2, {490, 12, 22, 13}}};
  for (const auto& l : labels) {
    SCOPED_TRACE(l.label->objectName().toStdString());
    EXPECT_EQ(l.label->pos(), l.geometry.topLeft());
    EXPECT_EQ(l.label->height(), l.geometry.height());
    // Width may exceed the laid-out value but never fall below it.
    EXPECT_GE(l.label->width(), l.geometry.width());
    EXPECT_GE(l.label->width(), l.label->sizeHint().width()) << "the whole text shows";
  }

  EXPECT_EQ(form->size(), QSize(560, 402));
  EXPECT_EQ(form->windowTitle(), QStringLiteral("  Arduino Tindral. Test virtual COM"));
  EXPECT_TRUE(form->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  // Opacity is 250 of 255; 0.005 allows for rounding.
  EXPECT_NEAR(form->windowOpacity(), 250 / 255.0, 0.005);
  EXPECT_EQ(form->font().pixelSize(), 11);
  // These four controls use a 9 px font while the form uses 11 px.
  for (QWidget* small : {static_cast<QWidget*>(form->LabelText), static_cast<QWidget*>(form->Label1),
                         static_cast<QWidget*>(form->Memo1), static_cast<QWidget*>(form->Label2)}) {
    EXPECT_EQ(small->font().pixelSize(), 9) << small->objectName().toStdString();
  }

  EXPECT_EQ(form->Chart1->Title(), QStringLiteral("Software RX-TX UART"));
  ASSERT_EQ(form->Chart1->Series().size(), 2u);
  EXPECT_EQ(form->Series1->Title(), QStringLiteral("TX"));
  EXPECT_EQ(form->Series1->Color(), QColor(Qt::red));
  EXPECT_EQ(form->Series2->Title(), QStringLiteral("RX"));
  EXPECT_EQ(form->Series2->Color().rgba(), clGreen);
  EXPECT_TRUE(form->Chart1->BottomAxis().Automatic());
  // The left axis is fixed at 0 to 280, so byte values 0 to 255 fit with room above.
  EXPECT_FALSE(form->Chart1->LeftAxis().Automatic());
  EXPECT_EQ(form->Chart1->LeftAxis().Minimum(), 0);
  EXPECT_EQ(form->Chart1->LeftAxis().Maximum(), 280);
  EXPECT_EQ(form->Chart1->toolTip(), QStringLiteral("DBClick for maximized"));
  EXPECT_EQ(form->Label1->text(), QStringLiteral("19200, 8, n, 1"));
  EXPECT_EQ(form->Label1->palette().color(QPalette::WindowText).rgba(), clWhite);
  EXPECT_TRUE(form->LabelText->text().isEmpty());

  EXPECT_TRUE(form->Memo1->toPlainText().isEmpty());
  EXPECT_EQ(form->Memo1->palette().color(QPalette::Base).rgba(), clSilver);
  EXPECT_TRUE(form->mode->isChecked());
  EXPECT_EQ(form->Label2->text(), QStringLiteral("auto"));
  EXPECT_FALSE(form->lcom->isEnabled());
  EXPECT_EQ(form->lcom->currentText(), QStringLiteral("COM1"));
  ASSERT_EQ(form->lcom->count(), 9);
  // The nine entries read COM1 to COM9, in order.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(form->lcom->itemText(i), QStringLiteral("COM%1").arg(i + 1));
  EXPECT_EQ(form->lcom->toolTip(), QStringLiteral("Select port"));
  EXPECT_EQ(Indicator(), clRed);
  EXPECT_EQ(form->ind->toolTip(), QStringLiteral("Connection status"));
  EXPECT_EQ(form->ind->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(form->tb->minimum(), 1);
  EXPECT_EQ(form->tb->maximum(), 99);
  EXPECT_EQ(form->tb->pageStep(), 1);
  EXPECT_EQ(form->tb->value(), 50);
  EXPECT_EQ(form->tb->style()->pixelMetric(QStyle::PM_SliderLength, nullptr, form->tb), 9) << "thumb length";
  EXPECT_EQ(form->Close1->text(), QStringLiteral("Close"));

  // The link state after creation: nothing open, no tick, the watch running.
  EXPECT_EQ(Period, 50);
  // Comm exists after construction even though no port is open.
  EXPECT_NE(Comm, nullptr);
  EXPECT_FALSE(Connected);
  EXPECT_EQ(TickTimer, 0u);
  EXPECT_TRUE(form->Timer1->isActive());
}

// Resizing to 800x600 makes the window 240 wider: the chart grows to 520 high with the panel still
// 80 high below it, the log widens from 449 to 689, and the right-anchored controls shift right by
// 240 (list 472 to 712, indicator 530 to 770, Label1 490 to 730).
TEST_F(Window, AnchoredControlsFollowTheRightEdge) {
  form->show();
  form->resize(800, 600);
  EXPECT_EQ(form->Chart1->geometry(), QRect(0, 0, 800, 520));
  EXPECT_EQ(form->Panel1->geometry(), QRect(0, 520, 800, 80));
  EXPECT_EQ(form->Label1->pos(), QPoint(730, 5));
  EXPECT_EQ(form->Memo1->geometry(), QRect(8, 8, 689, 49));
  EXPECT_EQ(form->lcom->geometry(), QRect(712, 33, 73, 21));
  EXPECT_EQ(form->ind->geometry(), QRect(770, 15, 9, 9));
  EXPECT_EQ(form->tb->geometry(), QRect(3, 63, 785, 15));
}

// Builds a mouse event from a point local to the target plus its global position, and delivers it
// at once.
void SendMouse(QWidget* target, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers) {
  QMouseEvent event(type, QPointF(local), QPointF(target->mapToGlobal(local)), button, buttons, modifiers);
  QApplication::sendEvent(target, &event);
}

TEST_F(Window, DragsByTheLogTheIndicatorAndTheLabelWithTheLeftButtonAlone) {
  form->show();
  const struct {
    const char* what;
    QWidget* target;
    Qt::MouseButton button;
    Qt::KeyboardModifiers modifiers;
    bool moves;
  } cases[] = {
      {"log", form->Memo1->viewport(), Qt::LeftButton, Qt::NoModifier, true},
      {"indicator", form->ind, Qt::LeftButton, Qt::NoModifier, true},
      {"auto label", form->Label2, Qt::LeftButton, Qt::NoModifier, true},
      {"log with Shift", form->Memo1->viewport(), Qt::LeftButton, Qt::ShiftModifier, false},
      {"label with Ctrl", form->Label2, Qt::LeftButton, Qt::ControlModifier, false},
      {"indicator with Alt", form->ind, Qt::LeftButton, Qt::AltModifier, false},
      {"right button", form->Label2, Qt::RightButton, Qt::NoModifier, false},
      {"chart", form->Chart1, Qt::LeftButton, Qt::NoModifier, false},
      {"empty panel", form->Panel1, Qt::LeftButton, Qt::NoModifier, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts at (100, 120); the wait confirms the window reports that position before
    // the press.
    form->move(100, 120);
    ASSERT_TRUE(WaitUntil([&] { return form->pos() == QPoint(100, 120); }));
    const QPoint start(4, 4);
    const QPoint pressedAt = c.target->mapToGlobal(start);
    SendMouse(c.target, QEvent::MouseButtonPress, start, c.button, c.button, c.modifiers);
    // The pointer moves 37 right and 21 up; the control under it is where it was when pressed.
    const QPoint to = pressedAt + QPoint(37, -21);
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(37, -21)), QPointF(to), Qt::NoButton, c.button,
                     c.modifiers);
    QApplication::sendEvent(c.target, &move);
    SendMouse(c.target, QEvent::MouseButtonRelease, start, c.button, Qt::NoButton, c.modifiers);
    RunEventsFor(10);
    // A move shifts the window by the pointer's (37, -21), from (100, 120) to (137, 99).
    EXPECT_EQ(form->pos(), c.moves ? QPoint(137, 99) : QPoint(100, 120));
  }
}

TEST_F(Window, DoubleClicksOnTheChartToggleMaximised) {
  form->show();
  // Three double clicks in a row show each one toggles from the current state.
  for (bool expected : {true, false, true}) {
    SendMouse(form->Chart1, QEvent::MouseButtonDblClick, QPoint(200, 150), Qt::LeftButton, Qt::LeftButton,
              Qt::NoModifier);
    EXPECT_EQ(Maximized, expected);
    EXPECT_EQ(form->windowState().testFlag(Qt::WindowMaximized), expected);
  }
}

TEST_F(Window, TheMenuAnywhereOffersCloseWhichClosesTheWindow) {
  form->show();
  // The context menu opens from both the chart and the log's viewport.
  for (QWidget* target : {static_cast<QWidget*>(form->Chart1), form->Memo1->viewport()}) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), target->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(target, &event);
    EXPECT_TRUE(WaitUntil([&] { return form->PopupMenu1->isVisible(); })) << target->objectName().toStdString();
    form->PopupMenu1->hide();
  }
  // Triggering Close hides the window.
  form->Close1->trigger();
  EXPECT_FALSE(form->isVisible());
}

// A locale of our own making, so the test needs none installed.
TEST_F(Window, NumbersAndTimesUseAPointUnderACommaLocale) {
  QTemporaryDir locales;
  ASSERT_TRUE(locales.isValid());
  // Builds a German locale into the temporary directory; with LOCPATH set, setlocale loads it from
  // there.
  const int built = QProcess::execute(QStringLiteral("localedef"),
                                      {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                                       QStringLiteral("UTF-8"), locales.filePath(QStringLiteral("de_DE.UTF-8"))});
  if (built != 0) GTEST_SKIP() << "localedef cannot build a German locale here";
  ::setenv("LOCPATH", locales.path().toLocal8Bit().constData(), 1);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", 2.5);
  // The C library writes commas before the window exists, so the point checked later comes from
  // creating the window.
  ASSERT_STREQ(text, "2,5") << "the locale writes commas before the window starts";

  // Recreates the window under the comma locale.
  form.reset();
  form = std::make_unique<TForm1>(devices);
  std::snprintf(text, sizeof text, "%.1f", 2.5);
  // After construction snprintf writes a point again, so creating the window changed the C numeric
  // locale.
  EXPECT_STREQ(text, "2.5");
  EXPECT_EQ(QLocale().decimalPoint(), QStringLiteral("."));
  // 45'296'789 ms is 12 h (43'200'000) plus 34 min (2'040'000) plus 56 s (56'000) plus 789 ms.
  EXPECT_EQ(FormatTimeOfDay(45'296'789), "12:34:56.789");
  EXPECT_EQ(StatusLineText(5, 7, 45'296'789), QStringLiteral("[  5 ms]   7 - 12:34:56"));

  // Restores the C locale, the locale path and Qt's default locale so later tests in the process
  // start unaffected.
  std::setlocale(LC_ALL, "C");
  ::unsetenv("LOCPATH");
  QLocale::setDefault(QLocale::c());
}

}  // namespace
}  // namespace testbench
