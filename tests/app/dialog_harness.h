// Driving the real main dialog in tests: an offscreen application, a dialog with its
// own settings file, waiting on a condition while events are processed, and an
// answerer for the boxes the dialog asks its questions with.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QTimer>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main_dialog.h"
#include "support/fixtures.h"

namespace apptest {

void EnsureApp();

// Processes events until `done` holds or `timeoutMs` passed; returns done().
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 60000);

// Holds the batch scan's files where they are taken into work, from a given index
// on, until released, so that a test acts while chosen files are in work whatever
// the machine's speed. Its hook goes into MainDialogOptions::scanFileStarting.
class ScanGate {
public:
    ScanGate();
    // Releases every file held.
    ~ScanGate();
    ScanGate(const ScanGate&) = delete;
    ScanGate& operator=(const ScanGate&) = delete;

    std::function<void(std::size_t index)> hook() const;
    // From now on the files from `index` on wait at the gate; nothing has reached it.
    void holdFrom(std::size_t index);
    // The file with this index has been taken into work (and waits if held).
    bool reached(std::size_t index) const;
    void release();

private:
    struct State;
    std::shared_ptr<State> state_;
};

// A dialog over a fresh settings file in its own temporary folder. Its loops
// dispatch events at every step, so that what a test does "after N rows" happens
// after N rows on any machine; its scan works on one file at a time and waits at
// `gate` (the runner reports one file at a time, so a held file holds the rest).
struct DialogFixture {
    fixtures::TempDir dir;
    ScanGate gate;
    std::unique_ptr<pulsegrid::MainDialog> dialog;

    // `settings` is written into the settings file first (INI text).
    explicit DialogFixture(const std::string& settings = "");
    ~DialogFixture();
    std::string settingsPath() const { return dir / "pulsegrid.ini"; }
    template <typename W>
    W* control(int id) const {
        return dialog->findChild<W*>(QStringLiteral("c%1").arg(id));
    }
    QString status() const;
    // The row whose path ends in `name`; -1 when none.
    int rowOf(const std::string& name) const;
    std::string bpmOf(const std::string& name) const;
};

// Answers each message box that becomes the active modal window with `button`, as
// soon as it shows, and remembers what it showed.
class BoxAnswerer {
public:
    struct Seen {
        QString title, text;
        QMessageBox::Icon icon;
        bool windowModal;
        bool parentedToDialog;
    };

    explicit BoxAnswerer(QMessageBox::StandardButton button, QWidget* dialog = nullptr);
    std::vector<Seen> seen;

private:
    QTimer timer_;
};

// Short MP3 files made from synthesised drums (cached per test binary run).
std::string DrumsMp3(double bpm, double seconds);

}  // namespace apptest
