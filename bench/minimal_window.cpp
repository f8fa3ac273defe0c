// The start-up floor: a Qt Widgets program that opens one window, grabs it into a PNG and
// exits, as `tarnwick --screenshot` does.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

int main(int argc, char **argv) {
  if (argc < 2)
    return 2;
  QApplication app(argc, argv);
  QMainWindow window;
  window.setCentralWidget(new QLabel(QStringLiteral("floor")));
  window.setGeometry(window.screen()->availableGeometry()); // the size tarnwick opens at
  window.show();
  const QString file = QString::fromLocal8Bit(argv[1]);
  QTimer::singleShot(0, &window, [&] {
    for (int i = 0; i < 5; ++i)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::exit(window.grab().save(file, "PNG", 90) ? 0 : 1);
  });
  return app.exec();
}
