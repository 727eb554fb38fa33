// MainDialog: the program's one window. It owns the folder tree, the track list
// and the controls around them, places them in dialog units, keeps them in place
// when the window is resized, applies the keyboard rules, and wires each command to
// the engine: folder search, batch scan, tag writing, export, corrections, settings.
// The long operations run in their own controllers; this class shows their progress
// and asks the user's questions.
#pragma once

#include <QDialog>
#include <QPointer>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/layout_rules.h"
#include "catalogue/folder_search.h"
#include "catalogue/quick_find.h"
#include "catalogue/track_list.h"
#include "foldertree/tree_file_ctrl.h"
#include "scan/file_scan.h"
#include "scan/tempo_detector.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace pulsegrid {

class DialogKeyFilter;
class ScanRun;
class TitleBanner;
class TrackListView;

struct MainDialogOptions {
    // The settings file; empty: the usual place (SettingsPath).
    std::string settingsPath;
    // Where the folder tree takes its facts from.
    FolderTreeSources treeSources;
    // The loops on the GUI thread (folder search, Make Half/Double) dispatch pending
    // events at most this often; 0: at every step.
    int pumpIntervalMs = 40;
    // Files the batch scan works on at once; 0: one per core.
    int scanJobs = 0;
    // Called on a scan worker as each file is taken into work, after its row was told
    // to show "Scanning" and before the file is decoded (tests hold files back here).
    std::function<void(std::size_t index)> scanFileStarting;
};

// Texts of the status field and the boxes.
inline constexpr const char* kIdleStatus = " Idle";
inline constexpr const char* kScanningStatus = " Scanning... ESC to Abort";
inline constexpr const char* kAbortScanQuestion =
    "ABORT SCAN?\nPress OK to abort the file scanning, Cancel to continue scanning";

class MainDialog : public QDialog {
    Q_OBJECT

public:
    explicit MainDialog(MainDialogOptions options = {}, QWidget* parent = nullptr);
    ~MainDialog() override;

    TrackList& trackList() { return list_; }
    TrackListView* trackView() const { return view_; }
    CTreeFileCtrl* tree() const { return tree_; }
    bool useFractions() const { return useFractions_; }
    const std::string& settingsPath() const { return settingsPath_; }
    // A folder search, scan, tag write or correction is running.
    bool busy() const;
    bool scanning() const { return scan_ != nullptr; }

    // Commands, as the buttons and menus run them.
    // Lists the tree's selected folder (or `folder`).
    void runFolderSearch();
    void runFolderSearch(const std::string& folder);
    void scanSelected();
    void writeTags();
    void exportList();
    void selectAll();
    void selectNone();
    void sortByColumn(int column);
    void quickFind();
    void findNext();
    void makeHalf();
    void makeDouble();
    void enterManually();
    void showAbout();
    // Shows the correction menu at `globalPos` (top-left corner there).
    void showCorrectionMenu(const QPoint& globalPos);
    // Selects the folder in the tree (a file: its folder), which lists it.
    bool openPath(const QString& path);

    void done(int result) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The export file the user picks; empty when cancelled.
    virtual QString askExportPath();

private:
    class SearchHost;
    class WriteHost;
    friend class SearchHost;
    friend class WriteHost;

    void createControls();
    void setUpTree(const struct Settings& settings);
    void readRemembered();
    void saveRemembered();
    void connectCommands();

    void showStatus(const QString& text);
    void refreshCountsLine();
    void setMarquee(bool on);
    void setProgress(int done, int total);
    void setLongCommandsEnabled(bool enabled);
    void scaleSelected(float factor);
    ScanTime scanTime() const;
    // The detector chosen for the next scan.
    TempoDetector detector() const;

    void onTreeSelChanged(const std::string& folder);
    void onSubFoldersClicked();
    void onUseFractionsClicked();
    void onEscape();
    void onScanFinished();
    // Shows the confirmation box (window-modal, OK default) and returns true for OK.
    // `shown`, when given, points at the box while it is open.
    bool confirm(const QString& title, const char* question,
                 QPointer<QMessageBox>* shown = nullptr);
    // True when a polled loop should stop: the window is closing, or Escape was
    // pressed and the user confirmed.
    bool pollAbort(const char* question, const QString& title);
    void closeIfPending();

    MainDialogOptions options_;
    std::string settingsPath_;
    TrackList list_;
    QuickFind quickFind_;
    DialogLayout layout_;

    TitleBanner* banner_ = nullptr;
    QPushButton* scanButton_ = nullptr;
    QPushButton* writeButton_ = nullptr;
    QPushButton* selectAllButton_ = nullptr;
    QPushButton* selectNoneButton_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QPushButton* helpButton_ = nullptr;
    QLineEdit* findBox_ = nullptr;
    QPushButton* homeButton_ = nullptr;
    CTreeFileCtrl* tree_ = nullptr;
    TrackListView* view_ = nullptr;
    QRadioButton* time30_ = nullptr;
    QRadioButton* time60_ = nullptr;
    QRadioButton* timeAll_ = nullptr;
    QButtonGroup* timeGroup_ = nullptr;
    QCheckBox* subFolders_ = nullptr;
    QCheckBox* dotsInTag_ = nullptr;
    QCheckBox* fractions_ = nullptr;
    QComboBox* detector_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* samples_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* finished_ = nullptr;
    DialogKeyFilter* keys_ = nullptr;

    bool useFractions_ = false;
    bool closing_ = false;
    bool selectingPath_ = false;
    // Escape pressed while a polled loop (search, tag writing) runs; read at its poll.
    bool escapePending_ = false;
    // The window is closing: running loops stop as if the user confirmed.
    bool stopRequested_ = false;
    std::optional<int> pendingDone_;
    int writeDepth_ = 0;
    int scaleDepth_ = 0;
    int boxDepth_ = 0;
    std::string rememberedFolder_;
    std::string lastFolder_;

    std::unique_ptr<SearchHost> searchHost_;
    std::unique_ptr<FolderSearch> search_;
    std::unique_ptr<ScanRun> scan_;
    // The box asking whether to stop the scan, while it is open.
    QPointer<QMessageBox> scanBox_;
};

}  // namespace pulsegrid
