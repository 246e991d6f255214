// Moving the borderless window with the mouse, the maximise toggle and the window's menu.
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QWindow>

#include "Unit1/LinkState.h"
#include "Unit1/TChart.h"
#include "Unit1/Unit1.h"

namespace {
bool OnWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }
}  // namespace

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      FormMouseDown(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
      break;
    case QEvent::MouseMove: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      FormMouseMove(mouse->buttons(), mouse->modifiers(), mouse->globalPosition().toPoint());
      break;
    }
    default:
      return QWidget::eventFilter(watched, event);
  }
  // The log keeps its own handling of the mouse (placing the caret); the label and the indicator have none.
  return watched != Memo1->viewport();
}

void TForm1::FormMouseDown(const QPoint& globalPos) {
  DragOrigin = pos();
  DragStart = globalPos;
  systemMoveStarted_ = false;
}

void TForm1::FormMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, const QPoint& globalPos) {
  const Qt::KeyboardModifiers keys = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  if (buttons != Qt::LeftButton || keys != Qt::NoModifier) return;
  if (OnWayland()) {
    // Wayland lets no program place its windows: the compositor moves it for us, once per press.
    if (!systemMoveStarted_ && windowHandle() != nullptr) systemMoveStarted_ = windowHandle()->startSystemMove();
    return;
  }
  move(DragOrigin + (globalPos - DragStart));
}

void TForm1::Chart1DblClick() {
  Maximized = !Maximized;
  setWindowState(Maximized ? (windowState() | Qt::WindowMaximized) : (windowState() & ~Qt::WindowMaximized));
  Chart1->repaint();
}

void TForm1::Close1Click() { close(); }

void TForm1::contextMenuEvent(QContextMenuEvent* event) {
  PopupMenu1->popup(event->globalPos());
  event->accept();
}
