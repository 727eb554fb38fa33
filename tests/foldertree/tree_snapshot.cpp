// Shows the folder tree on this machine's own file system, expands the drives, the
// documents folder and a few folders, and saves the picture as a PNG.
//   tree_snapshot [output.png [smb.conf]]
// The PNG goes to tree_snapshot.png in the current folder by default; a given smb.conf
// replaces the system's share configuration (to see the shared overlay).
#include "foldertree/tree_file_ctrl.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QStandardPaths>

#include <cstdio>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const QString out =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("tree_snapshot.png");

    pulsegrid::ShareSources shareSources;
    if (argc > 2)
        shareSources.smbConf = argv[2];
    pulsegrid::LocalShareList shares(shareSources);
    pulsegrid::FolderTreeSources sources;
    sources.shares = &shares;
    pulsegrid::CTreeFileCtrl tree(nullptr, sources);
    tree.SetFilesVisible(false);
    tree.SetDesktopVisible(true);
    tree.SetDocumentsVisible(true);
    tree.SetNetworkVisible(true);
    tree.AttachShellIcons();
    tree.resize(420, 720);
    tree.show();

    tree.ComputerNode()->setExpanded(true);
    tree.NetworkNode()->setExpanded(true);
    tree.DocumentsNode()->setExpanded(true);
    // Walk into the home folder (through the drive that holds it) and one level below
    // its first sub-folder.
    const std::string home = QDir::homePath().toStdString();
    if (QTreeWidgetItem* node = tree.SelectPath(home, true)) {
        if (node->childCount() > 0)
            node->child(0)->setExpanded(true);
    }
    QCoreApplication::processEvents();

    const QPixmap shot = tree.grab();
    if (!shot.save(out)) {
        std::fprintf(stderr, "tree_snapshot: cannot write %s\n", qPrintable(out));
        return 1;
    }
    std::printf("%s: %dx%d, selected %s\n", qPrintable(out), shot.width(), shot.height(),
                tree.SelectedFolderPath().c_str());
    return 0;
}
