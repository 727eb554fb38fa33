// Build tool: draws one of the program's pictures as square PNG files, one per size,
// in the layout of an icon theme (<root>/<size>x<size>/apps/<name>.png), so that the
// PNG icons installed for desktops come from the same drawing the program shows.
//   pg_render_picture ID ROOT NAME SIZE...
#include "app/app_pictures.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>

#include <cstdio>

int main(int argc, char** argv) {
    // A build machine has no display; nothing is shown anyway.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: pg_render_picture ID ROOT NAME SIZE...\n");
        return 2;
    }
    bool idOk = false;
    const int id = args[1].toInt(&idOk);
    if (!idOk || pulsegrid::AppPicturePath(id).isEmpty()) {
        std::fprintf(stderr, "pg_render_picture: no picture numbered '%s'\n", qPrintable(args[1]));
        return 2;
    }
    for (qsizetype i = 4; i < args.size(); ++i) {
        bool sizeOk = false;
        const int size = args[i].toInt(&sizeOk);
        if (!sizeOk || size <= 0) {
            std::fprintf(stderr, "pg_render_picture: '%s' is not a size\n", qPrintable(args[i]));
            return 2;
        }
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(args[2]).arg(size);
        const QString file = QStringLiteral("%1/%2.png").arg(folder, args[3]);
        const QPixmap picture = pulsegrid::AppBitmap(id, QSize(size, size));
        if (!QDir().mkpath(folder) || picture.isNull() || !picture.save(file, "PNG")) {
            std::fprintf(stderr, "pg_render_picture: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
