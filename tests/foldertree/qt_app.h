// A QApplication for the folder tree tests (offscreen platform, made once).
#pragma once

#include <QApplication>

namespace fixtures {

inline void EnsureQtApp() {
    if (QApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "foldertree_tests";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    new QApplication(argc, argv);
}

}  // namespace fixtures
