// The yardstick of the time to a main window: a small Qt Widgets program that shows one
// window, a label in it, and waits until it is closed or ended.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication App(argc, argv);
  QWidget Window;
  Window.setWindowTitle("Small window");
  auto* Layout = new QVBoxLayout(&Window);
  Layout->addWidget(new QLabel("A small Qt window"));
  Window.resize(320, 200);
  Window.show();
  return App.exec();
}
