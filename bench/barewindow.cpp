// A bare Qt Widgets window of the program's shape, the baseline of the start-up and memory
// figures: a menu bar with the program's three menu titles over a 490 x 390 area that paints
// black, and nothing else.
#include <QApplication>
#include <QMenuBar>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

namespace {

class BlackArea : public QWidget {
  public:
    BlackArea() { setFixedSize(490, 390); }

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare window"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* menuBar = new QMenuBar;
    menuBar->addMenu(QStringLiteral("&File"));
    menuBar->addMenu(QStringLiteral("&Mode"));
    menuBar->addMenu(QStringLiteral("&Terrain"));
    layout->setMenuBar(menuBar);
    layout->addWidget(new BlackArea);
    window.show();
    return app.exec();
}
