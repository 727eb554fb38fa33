/*
 * Builds the main window and runs every command started from it. Controls are placed in dialog
 * units and named "c<ID>" so that DialogLayout can find the ones that follow resizes; then
 * remembered state is read, and the folder search, the key filter and the command signals are
 * wired. Folder search and tag writing loop on the GUI thread through host objects that pump
 * events and poll Escape. A scan runs as a ScanRun object that reports through signals, and
 * scaling pumps through a callback. busy(), boxDepth_ and pendingDone_ together make a close
 * request wait until every loop and box has unwound; closeIfPending() then calls done() again.
 */
#include "app/main_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QSettings>
#include <QShortcut>
#include <QSizeGrip>
#include <QTimer>
#include <QtGlobal>

#include "app/about_dialog.h"
#include "app/app_pictures.h"
#include "app/dialog_units.h"
#include "app/help_page.h"
#include "app/key_filter.h"
#include "app/manual_entry_dialog.h"
#include "app/title_banner.h"
#include "app/track_list_view.h"
#include "catalogue/bpm_correction.h"
#include "catalogue/list_export.h"
#include "catalogue/scan_run.h"
#include "catalogue/settings_file.h"
#include "catalogue/tag_write_run.h"
#include "catalogue/track_sort.h"
#include "fileio/regular_file.h"
#include "scan/bpm_text.h"
#include "scan/tempo_detector.h"

namespace pulsegrid {

namespace {

// The template's client size in dialog units; the constructor resizes to it, measures the layout
// at it and makes it the minimum size.
constexpr int kClientWidthDu = 507;
constexpr int kClientHeightDu = 279;
constexpr const char* kWindowTitle = "Pulsegrid V2";
constexpr const char* kSubtitle = "MP3 Beat Per Minute Analyzer";
constexpr const char* kSearchBoxTitle = "Pulsegrid";
constexpr const char* kLoopBoxTitle = "pulsegrid";
constexpr const char* kWriteErrorTitle = "pulsegrid Error";
constexpr const char* kWriteErrorText = "ID3 Error!";
// Offered in this order by the save dialog; askExportPath preselects the text filter.
constexpr const char* kExportFilters = "Text Files (*.txt);;CSV Files (*.csv);;All Files (*)";
// Progress range while nothing runs: a range of 0..0 would be a running marquee.
constexpr int kIdleProgressMaximum = 1;

// What is remembered beyond the four MAIN keys, in a section of its own.
constexpr const char* kStateGeometry = "State/WindowGeometry";
// These keys live in the settings file, next to the keys ReadSettings reads. readRemembered reads
// them and saveRemembered writes them; a missing key leaves the control as createControls set it.
constexpr const char* kStateHeader = "State/ListColumns";
constexpr const char* kStateSubFolders = "State/SearchSubFolders";
constexpr const char* kStateDots = "State/PutDotsInTag";
constexpr const char* kStateScanTime = "State/ScanTime";
constexpr const char* kStateFolder = "State/LastFolder";
constexpr const char* kStateDetector = "State/Detector";

// Icons of the six top buttons, their captions (tooltip and accessible name) and the
// short labels under them.
struct TopButton {
    // Object ID; the button is named "c<id>".
    int id;
    // Picture number passed to AppIcon; the values in the table are the header's icon constants.
    int icon;
    const char* caption;
    const char* label;
    // Left edge in dialog units; y, width and height are shared by all six buttons.
    int x;
};
// The order matters: createControls assigns entries 0 to 5 to the scan, write, select-all,
// select-none, export and help members by position.
constexpr TopButton kTopButtons[] = {
    {1003, 138, "Scan Selected", "Scan", 7},   {1004, 139, "Write Tags", "Save", 44},
    {1005, 140, "Select All", "Sel All", 80},  {1006, 141, "Select None", "Sel None", 116},
    {1007, 142, "Export List", "Export", 152}, {1008, 134, "Help", "Help", 188},
};
// The caption line spans from the first button's left edge to just past the sixth (7 + 215 = 222 =
// 188 + 33 + 1).
constexpr int kTopButtonY = 33, kTopButtonW = 33, kTopButtonH = 25;
constexpr int kCaptionLineX = 7, kCaptionLineY = 60, kCaptionLineW = 215, kCaptionLineH = 8;

// The detector choice is this program's own control: its id follows the others'.
constexpr int kDetectorChoiceId = 1034;

// The detector as the choice shows it.
QString DetectorLabel(TempoDetector detector) {
    // Every enumerator has its label here; the name lookup after the switch only covers a value
    // outside the enumerators.
    switch (detector) {
        case TempoDetector::kSoundTouch:
            return QStringLiteral("SoundTouch");
        case TempoDetector::kMetrovox:
            return QStringLiteral("Metrovox");
        case TempoDetector::kTempogram:
            return QStringLiteral("Tempogram");
    }
    return QString::fromLatin1(TempoDetectorName(detector));
}

// The long loops on the GUI thread dispatch pending events between steps, but at
// most once per interval (MainDialogOptions::pumpIntervalMs): repainting the window
// for every directory entry would make a search of many small files several times
// slower than the walk itself, and a key or click still gets through within the
// interval.
class ThrottledPump {
public:
    // The clock starts at construction, so the first call within the interval does nothing. An
    // interval of zero or less pumps on every call. Example: with 50 ms, calls at 10, 40 and 55 ms
    // pump only at 55, and the next pump can come at 105 ms at the earliest.
    explicit ThrottledPump(int intervalMs) : intervalMs_(intervalMs) { last_.start(); }
    void operator()() {
        if (intervalMs_ > 0 && last_.elapsed() < intervalMs_)
            return;
        QCoreApplication::processEvents();
        last_.restart();
    }

private:
    int intervalMs_;
    QElapsedTimer last_;
};

// Lifts the wait cursor while a box is shown and puts it back after.
class CursorLift {
public:
    // Only one level of the override-cursor stack is lifted, and only if one is set. The
    // destructor pushes a wait cursor back, so the stack depth is the same after the box.
    CursorLift() : lifted_(QApplication::overrideCursor() != nullptr) {
        if (lifted_)
            QApplication::restoreOverrideCursor();
    }
    ~CursorLift() {
        if (lifted_)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    }

private:
    bool lifted_;
};

// Keeps the override cursor balanced on every way out of the scope that holds it.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Paths are held as bytes in the local file-name encoding; this is the inverse of the
// QFile::encodeName calls in openPath and exportList.
QString PathText(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// The "c<ID>" object name is what DialogLayout::capture searches for; a control named any other
// way keeps its place when the window is resized.
template <typename W>
W* Named(W* widget, int id) {
    widget->setObjectName(QStringLiteral("c%1").arg(id));
    return widget;
}

}  // namespace

// The folder search's window side: the Escape poll with its box, the pumps, the
// status field and the marquee.
class MainDialog::SearchHost : public FolderSearchHost {
public:
    // The pump interval comes from the options, so a caller can make the search pump on every step
    // by passing zero.
    explicit SearchHost(MainDialog& d) : d_(d), pump_(d.options_.pumpIntervalMs) {}
    // The search asks with the "Pulsegrid" title; tag writing and scans ask with the lower-case
    // loop title.
    bool abortRequested() override { return d_.pollAbort(kAbortSearchQuestion, kSearchBoxTitle); }
    void pumpEvents() override { pump_(); }
    void showStatus(const std::string& text) override { d_.showStatus(PathText(text)); }
    void setSearching(bool searching) override { d_.setMarquee(searching); }
    // A folder the search could not list: shown on a line of its own in the status
    // field as it happens, and kept in the field's tooltip after the counts line
    // replaces it.
    void folderSkipped(const std::string& path, const std::string& reason) override {
        const QString line = PathText(path) + QStringLiteral(": ") + QString::fromStdString(reason);
        d_.showStatus(QStringLiteral(" Not listed: ") + line);
        // The first 40 skipped folders are kept, the 41st call appends "..." once, and later ones
        // only reach the status line. The tooltip is therefore at most 41 lines below its heading.
        if (skipped_.size() < kMaxSkippedShown)
            skipped_ << line;
        else if (skipped_.size() == kMaxSkippedShown)
            skipped_ << QStringLiteral("...");
        d_.status_->setToolTip(QStringLiteral("Folders not listed:\n") + skipped_.join('\n'));
    }
    // Called by runFolderSearch before each run, so the tooltip lists only the current search's
    // unlisted folders.
    void startSearch() {
        skipped_.clear();
        d_.status_->setToolTip(QString());
    }

private:
    static constexpr qsizetype kMaxSkippedShown = 40;
    MainDialog& d_;
    ThrottledPump pump_;
    QStringList skipped_;
};

// Tag writing's window side.
class MainDialog::WriteHost : public TagWriteHost {
public:
    explicit WriteHost(MainDialog& d) : d_(d) {}
    bool abortRequested() override { return d_.pollAbort(kAbortWriteQuestion, kLoopBoxTitle); }
    // Unlike the search, writing pumps on every step without throttling.
    void pumpEvents() override { QCoreApplication::processEvents(); }
    void showStatus(const std::string& text) override { d_.showStatus(PathText(text)); }
    void showProgress(int done, int total) override { d_.setProgress(done, total); }
    bool dotsInTag() override { return d_.dotsInTag_->isChecked(); }
    // Raising boxDepth_ while the box is open makes done() defer the close until it has returned,
    // because the write loop is still on the stack.
    void reportWriteError(const std::string& path, const std::string& reason) override {
        QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(kWriteErrorTitle),
                        QString::fromLatin1(kWriteErrorText), QMessageBox::Ok, &d_);
        box.setInformativeText(PathText(path) + QStringLiteral("\n") +
                               QString::fromStdString(reason));
        box.setWindowModality(Qt::WindowModal);
        CursorLift lift;
        ++d_.boxDepth_;
        box.exec();
        --d_.boxDepth_;
    }

private:
    MainDialog& d_;
};

// The flags replace the default set, so the window has title, system menu, minimize and close
// controls and no maximize button.
MainDialog::MainDialog(MainDialogOptions options, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      options_(std::move(options)) {
    // An empty path in the options means the location derived from the environment.
    settingsPath_ = options_.settingsPath.empty()
                        ? SettingsPath(SettingsLocation::FromEnvironment())
                        : options_.settingsPath;
    setWindowTitle(QString::fromLatin1(kWindowTitle));
    setFont(DialogFont());
    createControls();

    // The layout is measured once on the template's size and applied.
    const DialogUnits du(font());
    // The resize must come before capture: capture records each control's distances to the client
    // edges, and they must be taken at the template size for apply() to reproduce the designed
    // layout.
    resize(du.size(kClientWidthDu, kClientHeightDu));
    layout_.capture(this, MainDialogLayoutRules());
    layout_.apply(size());

    setSizeGripEnabled(true);
    if (auto* grip = findChild<QSizeGrip*>())
        grip->setObjectName(QStringLiteral("c59936"));
    // Fractions stay off until the settings file is read below.
    useFractions_ = false;
    connect(banner_, &TitleBanner::aboutRequested, this, &MainDialog::showAbout);
    setWindowIcon(AppIcon(kAppIconId));
    banner_->setSubtitle(QString::fromLatin1(kSubtitle));
    // Cleared before any signal can reach onTreeSelChanged or runFolderSearch, which both refuse
    // to act once it is set.
    closing_ = false;

    // Default column widths are set before readRemembered, so a remembered header state overrides
    // them.
    list_.setUpColumns();
    view_->setDefaultColumnWidths();

    const Settings settings = ReadSettings(settingsPath_);
    fractions_->setChecked(settings.showDecimals != 0);
    useFractions_ = settings.showDecimals != 0;
    setUpTree(settings);

    // The smallest window is the template's size, whatever size is remembered.
    setMinimumSize(size());
    // The default choice; readRemembered changes it only for a stored "30" or "60", so "all" or a
    // missing key keeps Entire File.
    timeAll_->setChecked(true);
    readRemembered();

    // The host must exist first: FolderSearch is constructed holding a reference to it.
    searchHost_ = std::make_unique<SearchHost>(*this);
    search_ = std::make_unique<FolderSearch>(list_, *searchHost_);
    connectCommands();

    // Parented to the dialog, so it is deleted with it. watchAll runs after createControls so that
    // every control exists; a widget created later is not watched.
    keys_ = new DialogKeyFilter(this, findBox_, tree_);
    keys_->watchAll();
    connect(keys_, &DialogKeyFilter::findRequested, this, &MainDialog::quickFind);
    connect(keys_, &DialogKeyFilter::findNextRequested, this, &MainDialog::findNext);
    connect(keys_, &DialogKeyFilter::escapePressed, this, &MainDialog::onEscape);
    setAcceptDrops(true);
}

// closing_ and the disconnect keep tree signals emitted during teardown from starting a search on
// a half-destroyed dialog.
MainDialog::~MainDialog() {
    closing_ = true;
    if (tree_)
        disconnect(tree_, nullptr, this, nullptr);
    scan_.reset();  // waits for the files in work
}

void MainDialog::createControls() {
    const DialogUnits du(font());
    banner_ = Named(new TitleBanner(this), 1000);
    banner_->setGeometry(du.rect(0, 0, kClientWidthDu, 30));

    QPushButton* buttons[std::size(kTopButtons)];
    for (size_t i = 0; i < std::size(kTopButtons); ++i) {
        const TopButton& b = kTopButtons[i];
        auto* button = Named(new QPushButton(this), b.id);
        button->setGeometry(du.rect(b.x, kTopButtonY, kTopButtonW, kTopButtonH));
        button->setIcon(AppIcon(b.icon));
        // The icon is 10 × 6 pixels smaller than the button, leaving room for the button's frame.
        button->setIconSize(button->size() - QSize(10, 6));
        button->setToolTip(QString::fromLatin1(b.caption));
        button->setAccessibleName(QString::fromLatin1(b.caption));
        button->setAutoDefault(false);
        buttons[i] = button;
    }
    scanButton_ = buttons[0];
    writeButton_ = buttons[1];
    selectAllButton_ = buttons[2];
    selectNoneButton_ = buttons[3];
    exportButton_ = buttons[4];
    helpButton_ = buttons[5];

    // One short label centred under each button, inside the caption line.
    const QRect line = du.rect(kCaptionLineX, kCaptionLineY, kCaptionLineW, kCaptionLineH);
    for (const TopButton& b : kTopButtons) {
        auto* label = new QLabel(QString::fromLatin1(b.label), this);
        label->setObjectName(QStringLiteral("caption%1").arg(b.id));
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        const QRect button = du.rect(b.x, kTopButtonY, kTopButtonW, kTopButtonH);
        // Each label is the button's width plus 4 units, centred on the button, then clipped to
        // the caption line widened by 2 units on each side. Example: the Scan button spans 7 to 40
        // units, so its label spans 5 to 42 units, which just fits inside the widened line (5 to
        // 224).
        const int width = du.x(kTopButtonW + 4);
        QRect r(button.center().x() - width / 2, line.y(), width, line.height());
        label->setGeometry(r.intersected(line.adjusted(-du.x(2), 0, du.x(2), 0)));
    }

    auto* group = new QGroupBox(QStringLiteral("Search"), this);
    group->setObjectName(QStringLiteral("searchGroup"));
    group->setGeometry(du.rect(274, 31, 73, 28));
    // ID 1029, like the top buttons and the home button, has no layout rule, so the find box stays
    // where it was placed.
    findBox_ = Named(new QLineEdit(this), 1029);
    findBox_->setGeometry(du.rect(279, 41, 63, 14));

    homeButton_ = Named(new QPushButton(this), 1011);
    homeButton_->setGeometry(du.rect(351, 33, 136, 25));
    homeButton_->setFlat(true);
    // The wordmark is drawn at the button's size less 4 pixels and at the window's current device
    // pixel ratio, matching the icon size set next.
    homeButton_->setIcon(
        QIcon(AppBitmap(kWordmarkBitmapId, homeButton_->size() - QSize(4, 4), devicePixelRatio())));
    homeButton_->setIconSize(homeButton_->size() - QSize(4, 4));
    homeButton_->setToolTip(QStringLiteral("Help"));
    homeButton_->setAccessibleName(QStringLiteral("Help"));
    homeButton_->setAutoDefault(false);

    tree_ = Named(new CTreeFileCtrl(this, options_.treeSources), 1001);
    tree_->setGeometry(du.rect(7, 71, 146, 165));
    view_ = Named(new TrackListView(&list_, this), 1002);
    view_->setGeometry(du.rect(158, 71, 330, 165));
    view_->setContextMenuPolicy(Qt::CustomContextMenu);

    auto label = [&](const char* text, int id, QRect r) {
        auto* l = Named(new QLabel(QString::fromLatin1(text), this), id);
        l->setGeometry(r);
        return l;
    };
    label("Scan Time (secs):", 1028, du.rect(7, 243, 57, 8));
    time30_ = Named(new QRadioButton(QStringLiteral("30"), this), 1030);
    time30_->setGeometry(du.rect(71, 243, 24, 10));
    time60_ = Named(new QRadioButton(QStringLiteral("60"), this), 1031);
    time60_->setGeometry(du.rect(102, 243, 24, 10));
    timeAll_ = Named(new QRadioButton(QStringLiteral("Entire File"), this), 1032);
    timeAll_->setGeometry(du.rect(132, 243, 47, 10));
    // A QButtonGroup is exclusive by default, so at most one of the three times is checked.
    timeGroup_ = new QButtonGroup(this);
    timeGroup_->addButton(time30_);
    timeGroup_->addButton(time60_);
    timeGroup_->addButton(timeAll_);
    // The beat detector, in the gap between the scan time and the options; it has no
    // room for a caption of its own, so its tooltip and accessible name say what it is.
    detector_ = Named(new QComboBox(this), kDetectorChoiceId);
    detector_->setGeometry(du.rect(183, 241, 56, 13));
    // Each item's data is the detector's name; detector() and readRemembered look items up by this
    // data, never by the shown label.
    for (const TempoDetector detector : kTempoDetectors)
        detector_->addItem(DetectorLabel(detector), QLatin1String(TempoDetectorName(detector)));
    detector_->setToolTip(QStringLiteral("Detector: how a scan measures the tempo"));
    detector_->setAccessibleName(QStringLiteral("Detector"));
    label("Options:", 1027, du.rect(243, 243, 28, 8));
    subFolders_ = Named(new QCheckBox(QStringLiteral("Search sub-folders"), this), 1010);
    subFolders_->setGeometry(du.rect(278, 243, 78, 10));
    dotsInTag_ = Named(new QCheckBox(QStringLiteral("Put Dots in Tag"), this), 1023);
    dotsInTag_->setGeometry(du.rect(358, 243, 60, 10));
    fractions_ = Named(new QCheckBox(QStringLiteral("Use Fractions"), this), 1033);
    fractions_->setGeometry(du.rect(427, 243, 60, 10));

    // Sunken single-line fields: a long text is clipped, never wrapped.
    auto sunken = [&](int id, QRect r, const char* text) {
        auto* l = label(text, id, r);
        l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        l->setWordWrap(false);
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    status_ = sunken(1009, du.rect(7, 260, 180, 12), kIdleStatus);
    label("Samples", 1026, du.rect(195, 263, 27, 8));
    samples_ = sunken(1024, du.rect(228, 260, 53, 12), "");
    progress_ = Named(new QProgressBar(this), 1021);
    progress_->setGeometry(du.rect(290, 260, 90, 12));
    progress_->setTextVisible(false);
    // A 0..1 range at value 0 shows an empty bar; 0..0 would start the busy marquee.
    progress_->setRange(0, kIdleProgressMaximum);
    progress_->setValue(0);
    finished_ = Named(new QPushButton(QStringLiteral("Finished"), this), 1);
    finished_->setGeometry(du.rect(387, 260, 103, 12));
    // The top buttons and Finished have auto-default off, so taking focus never makes one of them
    // the default button.
    finished_->setAutoDefault(false);
    finished_->setDefault(true);
}

void MainDialog::setUpTree(const Settings& settings) {
    // The tree shows folders only; files are listed by the folder search.
    tree_->SetFilesVisible(false);
    // The tree neither renames nor deletes folders; its properties command stays off.
    tree_->SetPropertiesAllowed(false);
    tree_->SetDesktopVisible(settings.showDesktop != 0);
    tree_->SetDocumentsVisible(settings.showMyDocuments != 0);
    tree_->SetNetworkVisible(settings.showNetwork != 0);
    tree_->AttachShellIcons();
    // Only the first top-level item is expanded, so the tree opens one level deep.
    if (QTreeWidgetItem* first = tree_->topLevelItem(0))
        first->setExpanded(true);
}

void MainDialog::readRemembered() {
    // The same file as the main settings, opened as INI, so the "State/" keys sit in their own
    // section beside them.
    QSettings s(QString::fromStdString(settingsPath_), QSettings::IniFormat);
    if (s.contains(kStateGeometry))
        restoreGeometry(s.value(kStateGeometry).toByteArray());
    if (s.contains(kStateHeader))
        view_->horizontalHeader()->restoreState(s.value(kStateHeader).toByteArray());
    subFolders_->setChecked(s.value(kStateSubFolders, false).toBool());
    dotsInTag_->setChecked(s.value(kStateDots, false).toBool());
    const QString time = s.value(kStateScanTime).toString();
    if (time == QLatin1String("30"))
        time30_->setChecked(true);
    else if (time == QLatin1String("60"))
        time60_->setChecked(true);
    // An unknown name (a detector of another version) leaves the default.
    if (const auto detector = ParseTempoDetector(s.value(kStateDetector).toString().toStdString()))
        detector_->setCurrentIndex(
            detector_->findData(QLatin1String(TempoDetectorName(*detector))));
    rememberedFolder_ = s.value(kStateFolder).toString().toStdString();
}

void MainDialog::saveRemembered() {
    // A read-only settings file is left untouched, so nothing is remembered for the next run.
    if (IsReadOnlyFile(settingsPath_))
        return;
    QSettings s(QString::fromStdString(settingsPath_), QSettings::IniFormat);
    s.setValue(kStateGeometry, saveGeometry());
    s.setValue(kStateHeader, view_->horizontalHeader()->saveState());
    s.setValue(kStateSubFolders, subFolders_->isChecked());
    s.setValue(kStateDots, dotsInTag_->isChecked());
    s.setValue(kStateScanTime, time30_->isChecked()   ? QStringLiteral("30")
                               : time60_->isChecked() ? QStringLiteral("60")
                                                      : QStringLiteral("all"));
    s.setValue(kStateDetector, QLatin1String(TempoDetectorName(detector())));
    // An empty last folder keeps whatever folder was stored before.
    if (!lastFolder_.empty())
        s.setValue(kStateFolder, QString::fromStdString(lastFolder_));
    // Forces the write now, while the dialog still exists, instead of waiting for the QSettings
    // object to be destroyed.
    s.sync();
}

void MainDialog::connectCommands() {
    connect(scanButton_, &QPushButton::clicked, this, &MainDialog::scanSelected);
    connect(writeButton_, &QPushButton::clicked, this, &MainDialog::writeTags);
    connect(selectAllButton_, &QPushButton::clicked, this, &MainDialog::selectAll);
    connect(selectNoneButton_, &QPushButton::clicked, this, &MainDialog::selectNone);
    connect(exportButton_, &QPushButton::clicked, this, &MainDialog::exportList);
    // Both open the help page installed with the program; nothing is shown when it
    // cannot be opened.
    connect(helpButton_, &QPushButton::clicked, this, [] { OpenHelpPage(); });
    connect(homeButton_, &QPushButton::clicked, this,
            [] { OpenHelpPage(QStringLiteral("about")); });
    // Finished, like the Quit shortcut, goes through accept() and so through the deferring done().
    connect(finished_, &QPushButton::clicked, this, &QDialog::accept);
    connect(tree_, &CTreeFileCtrl::SelChanged, this, &MainDialog::onTreeSelChanged);
    connect(subFolders_, &QCheckBox::clicked, this, &MainDialog::onSubFoldersClicked);
    connect(fractions_, &QCheckBox::clicked, this, &MainDialog::onUseFractionsClicked);
    // The scan time is read as each file starts: a choice made during a scan applies
    // to the files not yet started.
    connect(timeGroup_, &QButtonGroup::buttonToggled, this, [this] {
        if (scan_)
            scan_->setScanTime(scanTime());
    });
    connect(&list_, &TrackList::statusTextRequested, this, &MainDialog::showStatus);
    connect(view_->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &MainDialog::sortByColumn);
    connect(view_, &TrackListView::clicked, this, &MainDialog::refreshCountsLine);
    connect(view_, &TrackListView::userSelectionChanged, this, [this] {
        // Keyboard selections show at once, except while a loop owns the status field.
        if (!busy())
            refreshCountsLine();
    });
    connect(view_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { showCorrectionMenu(view_->viewport()->mapToGlobal(pos)); });
    auto* quit = new QShortcut(QKeySequence::Quit, this);
    connect(quit, &QShortcut::activated, this, &QDialog::accept);
    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, [] { OpenHelpPage(); });
}

// True while any long loop or the scan runs; the corrections menu and the counts line both wait on
// it.
bool MainDialog::busy() const {
    return (search_ && search_->running()) || scan_ || writeDepth_ > 0 || scaleDepth_ > 0;
}

// --- status field, progress bar --------------------------------------------------

void MainDialog::showStatus(const QString& text) {
    status_->setText(text);
}

void MainDialog::refreshCountsLine() {
    list_.refreshCountsLine();
}

// 0..0 makes the bar a marquee while the search runs; switching it off returns the bar to the
// empty idle range.
void MainDialog::setMarquee(bool on) {
    if (on) {
        progress_->setRange(0, 0);
    } else {
        progress_->setRange(0, kIdleProgressMaximum);
        progress_->setValue(0);
    }
}

void MainDialog::setProgress(int done, int total) {
    // An empty run keeps a range of at least one step: 0..0 would run the marquee.
    progress_->setRange(0, std::max(total, kIdleProgressMaximum));
    progress_->setValue(done);
}

// Disabling the tree also blocks drag and drop, because the drag and drop handlers check
// tree_->isEnabled().
void MainDialog::setLongCommandsEnabled(bool enabled) {
    scanButton_->setEnabled(enabled);
    writeButton_->setEnabled(enabled);
    tree_->setEnabled(enabled);
    subFolders_->setEnabled(enabled);
    // The runner takes its detector when the scan starts.
    detector_->setEnabled(enabled);
}

ScanTime MainDialog::scanTime() const {
    if (time30_->isChecked())
        return ScanTime::k30Seconds;
    if (time60_->isChecked())
        return ScanTime::k60Seconds;
    if (timeAll_->isChecked())
        return ScanTime::kEntireFile;
    // Reached only when no time is checked.
    return ScanTime::kNone;
}

TempoDetector MainDialog::detector() const {
    // A stored or listed name that does not parse falls back to the first detector in
    // kTempoDetectors.
    return ParseTempoDetector(detector_->currentData().toString().toStdString())
        .value_or(kTempoDetectors.front());
}

// --- layout ------------------------------------------------------------------------

void MainDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);  // places the size grip in the corner
    // The layout is not applied while minimized; the resize back from minimized applies it again.
    if (isMinimized())
        return;
    layout_.apply(size());
    update();
}

void MainDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (rememberedFolder_.empty())
        return;
    // A remembered folder that still exists is opened once the window shows.
    const std::string folder = std::move(rememberedFolder_);
    rememberedFolder_.clear();
    // Deferred to the event loop so the window is on screen before the search starts; a folder
    // removed since the last run is silently skipped.
    QTimer::singleShot(0, this, [this, folder] {
        if (QFileInfo(PathText(folder)).isDir())
            openPath(PathText(folder));
    });
}

// --- closing -----------------------------------------------------------------------

void MainDialog::done(int result) {
    // Once closing, tree selection changes no longer start a search, even if the close is
    // deferred.
    closing_ = true;
    if (tree_)
        disconnect(tree_, &CTreeFileCtrl::SelChanged, this, &MainDialog::onTreeSelChanged);
    // Example: Finished clicked during a tag write sets stopRequested_, so the next pollAbort
    // returns true without a box. The loop unwinds, writeTags calls closeIfPending, and that calls
    // done() again with the saved result.
    if (busy() || boxDepth_ > 0) {
        // The running loop stops first, as if the user confirmed its abort; the
        // window closes when it has unwound.
        stopRequested_ = true;
        pendingDone_ = result;
        if (scan_)
            scan_->stop();
        return;
    }
    // Remembered state is saved only on the call that really closes the window.
    saveRemembered();
    QDialog::done(result);
}

// done() is posted rather than called, so the command that called this returns and clears its own
// state first.
void MainDialog::closeIfPending() {
    if (pendingDone_ && !busy() && boxDepth_ == 0) {
        const int result = *pendingDone_;
        pendingDone_.reset();
        QTimer::singleShot(0, this, [this, result] { done(result); });
    }
}

// --- Escape and the confirmation boxes ---------------------------------------------

bool MainDialog::confirm(const QString& title, const char* question, QPointer<QMessageBox>* shown) {
    // Enter chooses OK and Escape chooses Cancel. Window modality blocks only this window while
    // the box is up.
    QMessageBox box(QMessageBox::Question, title, QString::fromLatin1(question),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    box.setWindowModality(Qt::WindowModal);
    // The QPointer is set to the box on the stack and becomes null when the box is destroyed, so
    // onScanFinished can reject it only while it is open.
    if (shown)
        *shown = &box;
    CursorLift lift;
    ++boxDepth_;
    const int answer = box.exec();
    --boxDepth_;
    return answer == QMessageBox::Ok;
}

bool MainDialog::pollAbort(const char* question, const QString& title) {
    // After a close request every loop stops at its next poll without asking.
    if (stopRequested_)
        return true;
    if (!escapePending_)
        return false;
    // One Escape yields one question; further presses while the box is up do not queue a second
    // one.
    escapePending_ = false;
    // A close requested while the box was open also stops the loop, even if the answer was Cancel.
    return confirm(title, question) || stopRequested_;
}

void MainDialog::onEscape() {
    if (scan_) {
        // The scan's box opens at once while the files in work go on behind it.
        if (boxDepth_ > 0)
            return;
        // Posted instead of opened inside the key filter, and checked again when it runs. The scan
        // may have ended meanwhile, or another box may already be showing.
        QTimer::singleShot(0, this, [this] {
            if (!scan_ || scan_->stopped() || boxDepth_ > 0)
                return;
            ScanRun* run = scan_.get();
            // The run is compared after the box returns. If that scan finished and another started
            // while the question was open, the new scan is not stopped by an answer meant for the
            // old one.
            if (confirm(QString::fromLatin1(kLoopBoxTitle), kAbortScanQuestion, &scanBox_) &&
                scan_.get() == run)
                run->stop();
        });
        return;
    }
    // For the GUI-thread loops the press is only recorded; pollAbort asks at the loop's next step.
    // Escape while nothing runs does nothing.
    if ((search_ && search_->running()) || writeDepth_ > 0)
        escapePending_ = true;
}

// --- folder search -------------------------------------------------------------------

void MainDialog::onTreeSelChanged(const std::string& folder) {
    // selectingPath_ is set while this code itself selects tree items, so those selections do not
    // each start a search.
    if (closing_ || selectingPath_)
        return;
    runFolderSearch(folder);
}

void MainDialog::onSubFoldersClicked() {
    tree_->setFocus(Qt::OtherFocusReason);
    if (QTreeWidgetItem* current = tree_->currentItem()) {
        // Selecting it again must not start a search of its own: the one below is the
        // click's only search.
        QScopedValueRollback<bool> quiet(selectingPath_, true);
        current->setSelected(true);
    }
    runFolderSearch();
}

void MainDialog::runFolderSearch() {
    runFolderSearch(tree_->SelectedFolderPath());
}

void MainDialog::runFolderSearch(const std::string& folder) {
    if (closing_ || scan_ || writeDepth_ > 0)
        return;
    // Recorded before the search runs, so the folder is remembered even if the search is aborted.
    lastFolder_ = folder;
    escapePending_ = false;
    searchHost_->startSearch();
    search_->run(folder, subFolders_->isChecked());
    // A close requested during the search is carried out once it has returned.
    closeIfPending();
}

bool MainDialog::openPath(const QString& path) {
    if (closing_ || scan_ || writeDepth_ > 0)
        return false;
    QFileInfo info(path);
    // A dropped or opened file leads to its containing folder; a folder is used as it is.
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    bool found;
    {
        // The tree selects each folder on the way down; only the last one is listed.
        QScopedValueRollback<bool> quiet(selectingPath_, true);
        found = tree_->SelectPath(QFile::encodeName(folder).toStdString(), false) != nullptr;
    }
    // The search runs for whatever the tree now has selected, whether or not the full path was
    // found.
    runFolderSearch();
    return found;
}

void MainDialog::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* mime = event->mimeData();
    // Only the first URL is considered, and it must be a local file or folder.
    if (mime->hasUrls() && !mime->urls().isEmpty() && mime->urls().first().isLocalFile() &&
        tree_->isEnabled())
        event->acceptProposedAction();
}

void MainDialog::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!urls.isEmpty() && urls.first().isLocalFile() && tree_->isEnabled()) {
        event->acceptProposedAction();
        const QString path = urls.first().toLocalFile();
        // Posted so the drop returns to its source before the search runs, and the search does not
        // block the drag.
        QTimer::singleShot(0, this, [this, path] { openPath(path); });
    }
}

// --- selection, sort, quick find ---------------------------------------------------

void MainDialog::selectAll() {
    // Updates are off while every row is selected, so the view repaints once instead of once per
    // row.
    view_->setUpdatesEnabled(false);
    list_.selectAll();
    view_->setUpdatesEnabled(true);
}

void MainDialog::selectNone() {
    list_.selectNone();
}

void MainDialog::sortByColumn(int column) {
    WaitCursor wait;
    // The view is told before and after the rows are reordered by the sort.
    view_->beginReorder();
    SortByColumn(list_, column);
    view_->endReorder();
}

void MainDialog::quickFind() {
    const std::string typed = findBox_->text().toStdString();
    // The box is emptied before the find, so each Enter starts a fresh find from the typed text.
    findBox_->clear();
    quickFind_.find(list_, typed);
    view_->setFocus(Qt::OtherFocusReason);
}

void MainDialog::findNext() {
    quickFind_.findNext(list_);
}

// --- batch scan ----------------------------------------------------------------------

void MainDialog::scanSelected() {
    if (scan_ || writeDepth_ > 0 || list_.selectedCount() == 0)
        return;
    view_->setFocus(Qt::OtherFocusReason);
    showStatus(QString::fromLatin1(kScanningStatus));
    // The callback reads useFractions_ each time it is called, so toggling Use Fractions during a
    // scan affects the values formatted after that.
    scan_ = std::make_unique<ScanRun>(list_, [this] { return useFractions_; });
    setProgress(0, scan_->total());
    setLongCommandsEnabled(false);
    connect(scan_.get(), &ScanRun::progressed, this, &MainDialog::setProgress);
    // repaint() instead of update(), so the count shows at once.
    connect(scan_.get(), &ScanRun::sampleCounter, samples_, [this](const QString& text) {
        samples_->setText(text);
        samples_->repaint();
    });
    connect(scan_.get(), &ScanRun::finished, this, &MainDialog::onScanFinished);
    // The detector and scan time are taken now; later changes to the time reach the run through
    // setScanTime.
    scan_->start(scanTime(), detector(), options_.scanJobs, options_.scanFileStarting);
}

void MainDialog::onScanFinished() {
    // The run reports from its own signal: it is deleted once that returns.
    scan_.release()->deleteLater();
    // The files ended while the box asking whether to stop them was open: the
    // question has no object any more.
    if (scanBox_)
        scanBox_->reject();
    // Back to the empty idle range once the scan has ended.
    setProgress(0, kIdleProgressMaximum);
    setLongCommandsEnabled(true);
    refreshCountsLine();
    closeIfPending();
}

// --- tag writing ---------------------------------------------------------------------

void MainDialog::writeTags() {
    if (scan_ || writeDepth_ > 0)
        return;
    showStatus(QString::fromLatin1(kWritingTagsStatus));
    // writeDepth_ makes busy() true and makes runFolderSearch, openPath and scanSelected refuse
    // for the whole loop.
    ++writeDepth_;
    setLongCommandsEnabled(false);
    escapePending_ = false;
    TagWriteSummary summary;
    {
        // The cursor and the host live only for the loop; the cursor is restored before the
        // summary is shown.
        WaitCursor wait;
        WriteHost host(*this);
        summary = WriteSelectedTags(list_, host);
    }
    --writeDepth_;
    setLongCommandsEnabled(true);
    // The summary is left in the status field's tooltip; the visible text becomes the counts line.
    status_->setToolTip(QString::fromStdString(summary.text()));
    refreshCountsLine();
    closeIfPending();
}

// --- export --------------------------------------------------------------------------

QString MainDialog::askExportPath() {
    QString filter = QStringLiteral("Text Files (*.txt)");
    // The preselected filter must match one of kExportFilters exactly to be chosen.
    return QFileDialog::getSaveFileName(this, QString(), QString(),
                                        QString::fromLatin1(kExportFilters), &filter);
}

void MainDialog::exportList() {
    // With nothing listed, no file dialog is shown.
    if (list_.count() == 0)
        return;
    const QString path = askExportPath();
    if (path.isEmpty())
        return;
    const ExportResult result = ExportList(list_, QFile::encodeName(path).toStdString());
    // Only a failure shows a box; a successful export shows nothing.
    if (result.ok())
        return;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Pulsegrid"),
                    QString::fromStdString(result.message), QMessageBox::Ok, this);
    box.setWindowModality(Qt::WindowModal);
    // boxDepth_ makes a close request during the warning wait for the box.
    ++boxDepth_;
    box.exec();
    --boxDepth_;
    closeIfPending();
}

// --- corrections ---------------------------------------------------------------------

void MainDialog::showCorrectionMenu(const QPoint& globalPos) {
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("correctionMenu"));
    QAction* half = menu.addAction(QStringLiteral("Make Half"));
    QAction* twice = menu.addAction(QStringLiteral("Make Double"));
    QAction* manual = menu.addAction(QStringLiteral("Enter Manually"));
    const bool any = list_.selectedCount() > 0;
    // The menu still opens with no selection, with all three actions disabled.
    for (QAction* a : {half, twice, manual})
        a->setEnabled(any);
    QAction* chosen = menu.exec(globalPos);
    if (chosen == half)
        makeHalf();
    else if (chosen == twice)
        makeDouble();
    else if (chosen == manual)
        enterManually();
}

// scaleDepth_ makes busy() true for the loop. The callback pumps events throttled and returns
// false once a close is requested, which ends the scaling early.
void MainDialog::scaleSelected(float factor) {
    ++scaleDepth_;
    ThrottledPump pump(options_.pumpIntervalMs);
    ScaleSelectedRows(
        list_, factor, [this] { return useFractions_; },
        [this, &pump] {
            pump();
            return !stopRequested_;
        });
    --scaleDepth_;
    closeIfPending();
}

void MainDialog::makeHalf() {
    scaleSelected(kMakeHalfFactor);
}

void MainDialog::makeDouble() {
    scaleSelected(kMakeDoubleFactor);
}

void MainDialog::enterManually() {
    const TrackRowId row = ManualEntryRow(list_);
    // kNoTrackRow means there is no row to edit, and no dialog is shown.
    if (row == kNoTrackRow)
        return;
    // The dialog starts from the row's current BPM text.
    ManualEntryDialog dialog(QString::fromStdString(list_.text(list_.indexOfId(row), kBpmColumn)),
                             this);
    ++boxDepth_;
    const int answer = dialog.exec();
    --boxDepth_;
    if (answer == QDialog::Accepted)
        ApplyManualEntry(list_, row, dialog.text().toStdString(), useFractions_);
    closeIfPending();
}

void MainDialog::showAbout() {
    AboutDialog about(this);
    // A close requested while the About box is open waits until it has returned.
    ++boxDepth_;
    about.exec();
    --boxDepth_;
    closeIfPending();
}

// --- settings ------------------------------------------------------------------------

void MainDialog::onUseFractionsClicked() {
    // Applied at once for values formatted from now on.
    useFractions_ = fractions_->isChecked();
    // The option then lasts for this run only; the reason goes to the log rather than
    // into a box on every click.
    const SettingsWriteResult stored = WriteShowDecimals(settingsPath_, useFractions_);
    // A failure to store the choice only writes a warning to the log; the checkbox keeps its new
    // state.
    if (!stored.ok())
        qWarning("pulsegrid: %s", stored.message.c_str());
}

}  // namespace pulsegrid
