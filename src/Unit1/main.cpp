// The serial-link test bench: one window that sends a counter byte every period to a board that echoes it,
// and plots what went out and what came back.
#include <QApplication>

#include "Unit1/Unit1.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  TForm1 form;
  form.show();
  return QApplication::exec();
}
