// pulsegrid-screenshots OUTDIR: opens the main dialog on a generated folder of MP3
// files and writes PNG pictures of it: the start screen, the list after a search, a
// scan in progress, the correction menu, the manual entry dialog and the About box.
// Each picture is checked not to be blank (enough distinct colours; on the start
// screen the banner's white-to-blue gradient); the exit status is 1 when one fails.
// Meant for a real X server (xvfb-run) as well as the offscreen platform.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QSet>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "app/main_dialog.h"
#include "app/track_list_view.h"
#include "catalogue/scan_run.h"
#include "support/fixtures.h"

using namespace pulsegrid;
namespace fs = std::filesystem;

namespace {

// A picture with fewer distinct colours than this, in the sampled pixels, counts as blank.
constexpr int kMinColours = 40;
constexpr int kFiles = 6;

// Processes events in slices of up to 20 ms until done() is true or the time is up. The caller is
// not told which of the two ended the wait, so every check that matters is made again afterwards.
void WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void Settle() {
    // With a predicate that is never true, this simply runs the event loop for 150 ms so that
    // pending paints and layouts finish before a grab.
    WaitUntil([] { return false; }, 150);
}

// Samples every other pixel in both directions, a quarter of the image. Converting to RGB32 first
// means alpha plays no part in telling colours apart.
int DistinctColours(const QImage& image) {
    QSet<QRgb> colours;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); y += 2)
        for (int x = 0; x < rgb.width(); x += 2)
            colours.insert(rgb.pixel(x, y));
    return colours.size();
}

bool Close(QRgb c, int r, int g, int b, int tolerance) {
    return std::abs(qRed(c) - r) <= tolerance && std::abs(qGreen(c) - g) <= tolerance &&
           std::abs(qBlue(c) - b) <= tolerance;
}

struct Shooter {
    QString dir;
    int failures = 0;

    // A null image counts as 0 colours. A picture passes only if it has enough colours and was
    // actually written; each failure adds to the count behind the exit status.
    void save(const QString& name, const QImage& image) {
        const QString path = dir + "/" + name + ".png";
        const int colours = image.isNull() ? 0 : DistinctColours(image);
        const bool ok = !image.isNull() && colours >= kMinColours && image.save(path);
        std::printf("%-16s %4dx%-4d %5d colours  %s\n", qPrintable(name), image.width(),
                    image.height(), colours, ok ? "ok" : "BLANK OR NOT SAVED");
        failures += !ok;
    }
};

// `popup` painted over `base` (a grab of `window`) where it shows on the screen.
QImage Composed(QWidget* window, QWidget* popup) {
    // A popup menu is its own top-level window and is not part of the dialog's grab, so it is
    // grabbed on its own and painted onto the dialog's picture at its place on the screen, mapped
    // into the dialog's coordinates.
    QImage image = window->grab().toImage();
    QPainter p(&image);
    const qreal dpr = image.devicePixelRatio();
    p.drawPixmap(window->mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))) * dpr / dpr,
                 popup->grab());
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // A wrong argument count gives exit status 2, apart from the 1 used for failed pictures.
    if (argc != 2) {
        std::fprintf(stderr, "usage: pulsegrid-screenshots OUTDIR\n");
        return 2;
    }
    Shooter shots{QString::fromLocal8Bit(argv[1])};
    QDir().mkpath(shots.dir);

    fixtures::TempDir work;
    const fs::path music = work.path() / "Music";
    fs::create_directories(music);
    const char* names[kFiles] = {"Bright Morning", "Deep Water", "Electric Avenue",
                                 "Night Drive",    "Slow Burn",  "Uptown Steps"};
    const fs::path master = work.path() / "drums.mp3";
    // One MP3 is encoded and then copied under each of the six names, so every file carries the
    // same audio.
    if (!fixtures::EncodeMp3(fixtures::SynthDrums(124, 40), master.string()))
        return 1;
    for (const char* name : names)
        fs::copy_file(master, music / (std::string(name) + ".mp3"));

    MainDialogOptions options;
    options.settingsPath = work / "pulsegrid.ini";
    // The settings file is written before the dialog is created so that it starts with fractions
    // on.
    fixtures::WriteFileBytes(options.settingsPath, "[MAIN]\nShowDecimals=1\n");
    MainDialog dialog(options);
    dialog.show();
    WaitUntil([&] { return dialog.isVisible(); }, 5000);
    Settle();

    const QImage start = dialog.grab().toImage();
    shots.save("start", start);
    // The banner's gradient: white at its top, blue towards its bottom.
    auto* banner = dialog.findChild<QWidget*>("c1000");
    const qreal dpr = start.devicePixelRatio();
    // Samples 8 pixels in from the banner's right edge, scaled by the device pixel ratio, away
    // from the icon and the text: row 1 must be white within 12, and 3 rows above the bottom must
    // be (128, 128, 255) within 30.
    const int bx = int((banner->width() - 8) * dpr);
    if (!Close(start.pixel(bx, int(1 * dpr)), 255, 255, 255, 12) ||
        !Close(start.pixel(bx, int((banner->height() - 3) * dpr)), 128, 128, 255, 30)) {
        std::printf("start: the banner's gradient is missing\n");
        ++shots.failures;
    }

    dialog.openPath(QString::fromStdString(music.string()));
    Settle();
    shots.save("search", dialog.grab().toImage());

    dialog.selectAll();
    dialog.scanSelected();
    // Waits up to 20 s for any row to show the scanning text, so that the "scan" picture catches a
    // scan in progress; then waits up to 120 s for the scan to end.
    WaitUntil(
        [&] {
            for (int i = 0; i < dialog.trackList().count(); ++i)
                if (dialog.trackList().text(i, kBpmColumn) == kScanningBpmText)
                    return true;
            return false;
        },
        20000);
    Settle();
    shots.save("scan", dialog.grab().toImage());
    WaitUntil([&] { return !dialog.scanning(); }, 120000);
    Settle();

    // Only row 1 is selected and focused, so the correction menu opens with its items enabled.
    dialog.trackList().setStateAll(false, false);
    dialog.trackList().setState(1, true, true);
    // The timer has to be set before showCorrectionMenu, because the grab runs while the menu is
    // open; it saves the composed picture and then closes the menu.
    QTimer::singleShot(300, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            shots.save("correction_menu", Composed(&dialog, menu));
            menu->close();
        }
    });
    dialog.showCorrectionMenu(dialog.trackView()->viewport()->mapToGlobal(
        dialog.trackView()->visualRect(dialog.trackList().index(1, 1)).center()));

    // Sets a timer that grabs and closes whatever modal window is active 300 ms later; it must be
    // set before the call that opens the modal.
    auto grabModal = [&](const char* name) {
        QTimer::singleShot(300, [&, name] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                shots.save(name, modal->grab().toImage());
                modal->close();
            }
        });
    };
    grabModal("manual_entry");
    dialog.enterManually();
    grabModal("about");
    dialog.showAbout();

    const QStringList written = QDir(shots.dir).entryList({"*.png"});
    // Counts all PNGs in the output folder and expects exactly one per picture.
    if (written.size() != 6) {
        std::printf("expected 6 pictures, found %lld\n", static_cast<long long>(written.size()));
        ++shots.failures;
    }
    dialog.done(QDialog::Accepted);
    return shots.failures == 0 ? 0 : 1;
}
