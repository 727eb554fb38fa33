/*
 * Helpers for tests that drive the main dialog. WaitUntil pumps Qt events until a condition holds.
 * ScanGate blocks the scanner's per-file hook at a chosen index and records which indices arrived.
 * DialogFixture builds the dialog with optional settings, one scan job and that hook, and releases
 * the gate when it is destroyed. BoxAnswerer polls for modal message boxes, records each one and
 * clicks a chosen button. DrumsMp3 synthesises drum MP3s and caches them per process.
 */
#include "dialog_harness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "foldertree/qt_app.h"

namespace apptest {

void EnsureApp() {
    fixtures::EnsureQtApp();
}

// Checks `done` before pumping any events. Each round pumps for up to 20 ms, so a false result may
// come up to about one round after timeoutMs.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Held through a shared_ptr, so the hook's lambda keeps the state alive even if it outlives the
// gate.
struct ScanGate::State {
    std::mutex mutex;
    std::condition_variable opened;
    std::size_t holdFrom = SIZE_MAX;
    std::set<std::size_t> reached;
};

ScanGate::ScanGate() : state_(std::make_shared<State>()) {}

ScanGate::~ScanGate() {
    release();
}

std::function<void(std::size_t)> ScanGate::hook() const {
    // Runs on the scanning thread. It records the index, then blocks while index is at least
    // holdFrom. The default SIZE_MAX lets every real index pass.
    return [state = state_](std::size_t index) {
        std::unique_lock lock(state->mutex);
        state->reached.insert(index);
        state->opened.wait(lock, [&] { return index < state->holdFrom; });
    };
}

// Clearing `reached` makes reached() report only arrivals after this call. For example,
// holdFrom(2) lets files 0 and 1 through and stops at 2.
void ScanGate::holdFrom(std::size_t index) {
    std::lock_guard lock(state_->mutex);
    state_->holdFrom = index;
    state_->reached.clear();
}

bool ScanGate::reached(std::size_t index) const {
    std::lock_guard lock(state_->mutex);
    return state_->reached.count(index) > 0;
}

// The lock covers only the store. Waiters woken by notify_all recheck the predicate under the
// mutex.
void ScanGate::release() {
    {
        std::lock_guard lock(state_->mutex);
        state_->holdFrom = SIZE_MAX;
    }
    state_->opened.notify_all();
}

DialogFixture::DialogFixture(const std::string& settings) {
    EnsureApp();
    if (!settings.empty())
        fixtures::WriteFileBytes(settingsPath(), settings);
    pulsegrid::MainDialogOptions options;
    options.settingsPath = settingsPath();
    options.pumpIntervalMs = 0;
    options.scanJobs = 1;
    options.scanFileStarting = gate.hook();
    dialog = std::make_unique<pulsegrid::MainDialog>(options);
}

DialogFixture::~DialogFixture() {
    // Without this release, a scan thread blocked in the hook would never return.
    gate.release();  // the dialog waits for the files in work as it goes
}

QString DialogFixture::status() const {
    return control<QLabel>(1009)->text();
}

// Matches `name` against the end of each path and returns the first matching row, or -1 if none
// matches.
int DialogFixture::rowOf(const std::string& name) const {
    const pulsegrid::TrackList& list = dialog->trackList();
    for (int i = 0; i < list.count(); ++i) {
        const std::string path = list.text(i, pulsegrid::kPathColumn);
        if (path.size() >= name.size() &&
            path.compare(path.size() - name.size(), name.size(), name) == 0)
            return i;
    }
    return -1;
}

std::string DialogFixture::bpmOf(const std::string& name) const {
    return dialog->trackList().text(rowOf(name), pulsegrid::kBpmColumn);
}

BoxAnswerer::BoxAnswerer(QMessageBox::StandardButton button, QWidget* dialog) {
    timer_.setInterval(5);
    // Runs every 5 ms. The "answered" property makes each box count once. The record holds the
    // title, text, icon, whether the box is window-modal and whether its parent is `dialog`.
    QObject::connect(&timer_, &QTimer::timeout, [this, button, dialog] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box->property("answered").toBool())
            return;
        box->setProperty("answered", true);
        seen.push_back({box->windowTitle(), box->text(), box->icon(),
                        box->windowModality() == Qt::WindowModal,
                        dialog != nullptr && box->parentWidget() == dialog});
        QPointer<QMessageBox> target(box);
        // The click is deferred to the event loop, and the QPointer skips a box deleted in the
        // meantime.
        QTimer::singleShot(0, box, [target, button] {
            if (target && target->button(button))
                target->button(button)->click();
        });
    });
    timer_.start();
}

std::string DrumsMp3(double bpm, double seconds) {
    static fixtures::TempDir cache;
    static std::map<std::pair<double, double>, std::string> made;
    // Caches by (bpm, seconds) for the process's life. The name truncates bpm * 100 and seconds *
    // 10, so 120.5 BPM for 30 s gives drums-12050-300.mp3.
    auto& path = made[{bpm, seconds}];
    if (path.empty()) {
        path = cache / ("drums-" + std::to_string(static_cast<int>(bpm * 100)) + "-" +
                        std::to_string(static_cast<int>(seconds * 10)) + ".mp3");
        fixtures::EncodeMp3(fixtures::SynthDrums(bpm, seconds), path);
    }
    return path;
}

}  // namespace apptest
