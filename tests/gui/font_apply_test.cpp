// The settings' font reaches every window at once and is stored back as
// Font.Name and Font.Size.
#include <QLabel>
#include <QtTest>

#include "gui/font_apply.h"

using namespace tunbrix;

class FontApplyTest : public QObject {
  Q_OBJECT
private slots:
  void reachesOpenWindows() {
    QWidget first, second;
    auto *label = new QLabel("text", &second);
    TGuiSettings gui;
    gui.FontName = "DejaVu Serif";
    gui.FontSize = 15;
    ApplyFont(gui);
    // Qt delivers the change to the windows through the event loop.
    QCoreApplication::processEvents();
    QCOMPARE(first.font().pointSize(), 15);
    QCOMPARE(label->font().pointSize(), 15);
    QCOMPARE(label->font().family(), "DejaVu Serif");
  }

  void unsetPartsKeepTheDesktops() {
    const QFont before = QApplication::font();
    TGuiSettings gui;
    gui.FontName.clear();
    gui.FontSize = 0;
    QCOMPARE(FontFromSettings(gui), before);
  }

  void storesTheChosenFont() {
    TGuiSettings gui;
    QFont font("DejaVu Sans");
    font.setPointSizeF(10.6);
    StoreFont(font, gui);
    QCOMPARE(QString::fromStdString(gui.FontName), "DejaVu Sans");
    QCOMPARE(gui.FontSize, 11);
    QFont pixels("DejaVu Sans");
    pixels.setPixelSize(20);
    StoreFont(pixels, gui);
    QCOMPARE(gui.FontSize, 11);
  }
};

QTEST_MAIN(FontApplyTest)
#include "font_apply_test.moc"
