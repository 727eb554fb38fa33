// pulsegrid: the desktop program. One window; the program ends when it closes.
#include <QApplication>

#include "app/main_dialog.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pulsegrid"));
    QApplication::setApplicationDisplayName(QStringLiteral("Pulsegrid"));
    QGuiApplication::setDesktopFileName(QStringLiteral("pulsegrid"));
    pulsegrid::MainDialog dialog;
    dialog.exec();
    return 0;
}
