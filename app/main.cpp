// pulsegrid: the desktop program. One window; the program ends when it closes.
#include <QApplication>

#include <cstdio>
#include <cstring>

#include "app/main_dialog.h"
#include "pulsegrid_version.h"
#include "tags/atomic_rewrite.h"

int main(int argc, char** argv) {
    // --version answers without a display. The program has no other options; the
    // toolkit's own (-platform, -style ...) still apply.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("pulsegrid (Pulsegrid) %s\n", PULSEGRID_VERSION);
            return 0;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pulsegrid"));
    // No display name: on X11 and Wayland the toolkit appends it to every window title
    // ("Pulsegrid V2 — Pulsegrid", "pulsegrid — Pulsegrid"), and the titles are exact.
    QGuiApplication::setDesktopFileName(QStringLiteral("pulsegrid"));
    // A SIGINT or SIGTERM while "Write Tags" runs (a logout, kill, Ctrl+C in the
    // terminal that started the program) leaves no named working copy beside a file.
    pulsegrid::InstallCopyCleanupOnSignals();
    pulsegrid::MainDialog dialog;
    dialog.exec();
    return 0;
}
