#include "foldertree/tree_file_ctrl.h"

#include "qt_app.h"
#include "support/fixtures.h"

#include <QAbstractEventDispatcher>
#include <QDesktopServices>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <utility>

// Receives the folders the tree asks the desktop to open.
class OpenRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

namespace pulsegrid {
namespace {

namespace fs = std::filesystem;
using fixtures::TempDir;
using fixtures::WriteFileBytes;

// Lets the tree finish what it posted (commands, removal of vanished nodes), however
// many rounds that takes, as the dialog's event loop would.
void Pump() {
    constexpr int kEnoughRounds = 100;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    for (int i = 0; i < kEnoughRounds && dispatcher->processEvents(QEventLoop::AllEvents); ++i) {
    }
}

std::vector<std::string> ChildNames(const CTreeFileCtrl& tree, const QTreeWidgetItem* node) {
    std::vector<std::string> names;
    for (int i = 0; i < node->childCount(); ++i)
        names.push_back(tree.NodeOf(node->child(i))->name);
    return names;
}

std::vector<std::string> ChildLabels(const QTreeWidgetItem* node) {
    std::vector<std::string> labels;
    for (int i = 0; i < node->childCount(); ++i)
        labels.push_back(node->child(i)->text(0).toStdString());
    return labels;
}

size_t CountItems(const QTreeWidgetItem* node) {
    size_t n = 0;
    for (int i = 0; i < node->childCount(); ++i)
        n += 1 + CountItems(node->child(i));
    return n;
}

bool InTree(const QTreeWidget& tree, const QTreeWidgetItem* node) {
    return node && node->treeWidget() == &tree;
}

class TreeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { fixtures::EnsureQtApp(); }

    void SetUp() override {
        root = dir.path().string();
        docs = root + "/docs";
        for (const char* d :
             {"docs/alpha/inner", "docs/Beta", "docs/gamma/.hid", "docs/.hidden/x", "docs/empty",
              "docs/Music/Rock/Live", "media/usb", "mnt/music/Albums", "mnt/data", "usershares"}) {
            fs::create_directories(dir.path() / d);
        }
        WriteFileBytes(dir / "docs/song.mp3", "not really");
        for (const auto& [disk, removable, type] :
             {std::tuple{"sda", "0\n", "0\n"}, {"sdb", "1\n", "0\n"}, {"sr0", "1\n", "5\n"}}) {
            fs::create_directories(dir.path() / "sys/block" / disk / "device");
            WriteFileBytes(dir / ("sys/block/" + std::string(disk) + "/removable"), removable);
            WriteFileBytes(dir / ("sys/block/" + std::string(disk) + "/device/type"), type);
        }
        WriteFileBytes(dir / "mounts",
                       "/dev/sda1 / ext4 rw 0 0\n"
                       "proc /proc proc rw 0 0\n"
                       "tmpfs /run tmpfs rw 0 0\n"
                       "/dev/sdb1 " +
                           root +
                           "/media/usb vfat rw 0 0\n"
                           "/dev/sr0 " +
                           root +
                           "/media/cdrom iso9660 ro 0 0\n"
                           "//nas/music " +
                           root +
                           "/mnt/music cifs rw 0 0\n"
                           "store:/export/data " +
                           root + "/mnt/data nfs4 rw 0 0\n");
        // The share's path differs in case from the folder; the printer shares Beta; the
        // administrative share covers gamma and must not count.
        WriteFileBytes(dir / "smb.conf",
                       "[global]\n workgroup = HOME\n"
                       "[alpha]\n path = " +
                           root +
                           "/DOCS/ALPHA\n"
                           "[laser]\n path = " +
                           docs +
                           "/Beta\n printable = yes\n"
                           "[print$]\n path = " +
                           docs +
                           "/gamma\n"
                           "[stick]\n path = " +
                           root + "/media/usb\n");
        WriteFileBytes(dir / "exports", "");
        shares = std::make_unique<LocalShareList>(
            ShareSources{dir / "smb.conf", dir / "usershares", dir / "exports"});
        sources.mountTable = dir / "mounts";
        sources.sysRoot = dir / "sys";
        sources.documentsPath = docs;
        sources.shares = shares.get();
    }

    // Configured the way the main dialog does it.
    std::unique_ptr<CTreeFileCtrl> MakeTree(bool desktop, bool documents, bool network) {
        auto tree = std::make_unique<CTreeFileCtrl>(nullptr, sources);
        tree->SetFilesVisible(false);
        tree->SetPropertiesAllowed(false);
        tree->SetDesktopVisible(desktop);
        tree->SetDocumentsVisible(documents);
        tree->SetNetworkVisible(network);
        tree->AttachShellIcons();
        // The path travels with the notification; the query agrees with it.
        CTreeFileCtrl* t = tree.get();
        QObject::connect(t, &CTreeFileCtrl::SelChanged, [this, t](const std::string& path) {
            EXPECT_EQ(path, t->SelectedFolderPath());
            notified.push_back(path);
        });
        return tree;
    }

    QTreeWidgetItem* Expand(QTreeWidgetItem* node) {
        node->setExpanded(true);
        Pump();
        return node;
    }

    QTreeWidgetItem* Child(CTreeFileCtrl& tree, QTreeWidgetItem* node, const std::string& name) {
        QTreeWidgetItem* child = tree.FindChild(node, name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    TempDir dir;
    std::string root, docs;
    std::unique_ptr<LocalShareList> shares;
    FolderTreeSources sources;
    std::vector<std::string> notified;
};

TEST_F(TreeTest, TopNodesFollowTheOptions) {
    auto tree = MakeTree(false, false, false);
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0), tree->ComputerNode());
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "Computer");
    EXPECT_EQ(tree->SelectedNode(), nullptr);
    EXPECT_EQ(tree->SelectedFolderPath(), "");

    auto full = MakeTree(true, true, true);
    ASSERT_EQ(full->topLevelItemCount(), 1);
    QTreeWidgetItem* desktop = full->topLevelItem(0);
    EXPECT_EQ(desktop, full->TopParent());
    EXPECT_EQ(desktop->text(0), "Desktop");
    EXPECT_EQ(ChildLabels(desktop), (std::vector<std::string>{"Documents", "Computer", "Network"}));
    EXPECT_EQ(full->NodePath(full->DocumentsNode()), docs);
    EXPECT_EQ(full->NodePath(full->ComputerNode()), "");
    EXPECT_EQ(full->NodePath(full->NetworkNode()), "");
    EXPECT_EQ(full->NodePath(nullptr), "");
    EXPECT_TRUE(full->NodeOf(full->NetworkNode())->network);
    EXPECT_FALSE(desktop->icon(0).isNull());

    // Collapsing the desktop node discards the special nodes; expanding brings them back.
    const size_t nodes = full->LiveNodeCount();
    desktop->setExpanded(true);
    desktop->setExpanded(false);
    Pump();
    EXPECT_EQ(full->ComputerNode(), nullptr);
    EXPECT_EQ(full->LiveNodeCount(), 1u);
    Expand(desktop);
    EXPECT_EQ(ChildLabels(desktop), (std::vector<std::string>{"Documents", "Computer", "Network"}));
    EXPECT_EQ(full->ComputerNode(), desktop->child(1));
    EXPECT_EQ(full->LiveNodeCount(), nodes);

    auto docsOnly = MakeTree(false, true, false);
    EXPECT_EQ(ChildLabels(docsOnly->invisibleRootItem()),
              (std::vector<std::string>{"Documents", "Computer"}));
    // Special nodes always show a plus button.
    EXPECT_TRUE(CTreeFileCtrl::HasChildrenIndicator(docsOnly->ComputerNode()));
}

TEST_F(TreeTest, FoldersSortIgnoringCaseHideDotNamesAndProbeOneLevel) {
    auto tree = MakeTree(false, true, false);
    QTreeWidgetItem* docsNode = Expand(tree->DocumentsNode());
    EXPECT_EQ(ChildNames(*tree, docsNode),
              (std::vector<std::string>{"alpha", "Beta", "empty", "gamma", "Music"}));
    EXPECT_TRUE(CTreeFileCtrl::HasChildrenIndicator(Child(*tree, docsNode, "alpha")));
    EXPECT_FALSE(CTreeFileCtrl::HasChildrenIndicator(Child(*tree, docsNode, "Beta")));
    EXPECT_FALSE(CTreeFileCtrl::HasChildrenIndicator(Child(*tree, docsNode, "empty")));
    // Only a hidden sub-folder: no plus button.
    EXPECT_FALSE(CTreeFileCtrl::HasChildrenIndicator(Child(*tree, docsNode, "gamma")));
    EXPECT_EQ(tree->NodePath(Child(*tree, docsNode, "alpha")), docs + "/alpha");

    // With files shown they follow the folders.
    tree->SetFilesVisible(true);
    docsNode = Expand(tree->DocumentsNode());
    const auto names = ChildNames(*tree, docsNode);
    ASSERT_EQ(names.size(), 6u);
    EXPECT_EQ(names.back(), "song.mp3");
    EXPECT_TRUE(tree->NodeOf(docsNode->child(5))->file);
    EXPECT_TRUE(CTreeFileCtrl::HasChildrenIndicator(Child(*tree, docsNode, "Beta")) == false);
}

TEST_F(TreeTest, ExpansionDropsStalePlusButtonsAndVanishedFolders) {
    fs::create_directories(dir.path() / "docs/vanish/sub");
    fs::create_directories(dir.path() / "docs/gone");
    auto tree = MakeTree(false, true, false);
    QTreeWidgetItem* docsNode = Expand(tree->DocumentsNode());
    QTreeWidgetItem* vanish = Child(*tree, docsNode, "vanish");
    ASSERT_TRUE(CTreeFileCtrl::HasChildrenIndicator(vanish));

    // The sub-folder goes after the look-ahead: expanding finds nothing, the plus goes.
    fs::remove(dir.path() / "docs/vanish/sub");
    Expand(vanish);
    EXPECT_EQ(vanish->childCount(), 0);
    EXPECT_FALSE(CTreeFileCtrl::HasChildrenIndicator(vanish));

    // A folder removed altogether: expanding removes its node.
    const size_t before = tree->LiveNodeCount();
    fs::remove(dir.path() / "docs/gone");
    QTreeWidgetItem* gone = Child(*tree, docsNode, "gone");
    ASSERT_TRUE(CTreeFileCtrl::HasChildrenIndicator(gone) == false);
    gone->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    Expand(gone);
    EXPECT_EQ(tree->FindChild(docsNode, "gone"), nullptr);
    EXPECT_EQ(tree->LiveNodeCount(), before - 1);
    EXPECT_TRUE(CTreeFileCtrl::HasChildrenIndicator(docsNode));  // other children remain

    // Selecting a folder that vanished removes it too; its parent takes the selection.
    fs::remove_all(dir.path() / "docs/vanish");
    notified.clear();
    tree->setCurrentItem(Child(*tree, docsNode, "vanish"));
    Pump();
    EXPECT_EQ(tree->FindChild(docsNode, "vanish"), nullptr);
    EXPECT_EQ(tree->SelectedNode(), docsNode);
    EXPECT_EQ(notified.back(), docs);
    EXPECT_EQ(tree->LiveNodeCount(), CountItems(tree->invisibleRootItem()));
}

TEST_F(TreeTest, CollapseDiscardsChildrenAndExpandReadsAgain) {
    auto tree = MakeTree(false, true, false);
    QTreeWidgetItem* alpha = Child(*tree, Expand(tree->DocumentsNode()), "alpha");
    Expand(alpha);
    EXPECT_EQ(ChildNames(*tree, alpha), (std::vector<std::string>{"inner"}));
    const size_t expanded = tree->LiveNodeCount();

    fs::create_directory(dir.path() / "docs/alpha/Newer");
    alpha->setExpanded(false);
    Pump();
    EXPECT_EQ(alpha->childCount(), 0);
    EXPECT_EQ(tree->LiveNodeCount(), expanded - 1);
    EXPECT_TRUE(CTreeFileCtrl::HasChildrenIndicator(alpha));
    Expand(alpha);
    EXPECT_EQ(ChildNames(*tree, alpha), (std::vector<std::string>{"inner", "Newer"}));

    // Collapsing an ancestor of the selection hands the selection to it.
    tree->setCurrentItem(Child(*tree, alpha, "inner"));
    notified.clear();
    alpha->setExpanded(false);
    Pump();
    EXPECT_EQ(tree->SelectedNode(), alpha);
    EXPECT_EQ(notified, (std::vector<std::string>{docs + "/alpha"}));
    EXPECT_EQ(tree->LiveNodeCount(), CountItems(tree->invisibleRootItem()));
}

TEST_F(TreeTest, DrivesComeFromTheMountTableInPathOrder) {
    auto tree = MakeTree(false, false, false);
    QTreeWidgetItem* computer = Expand(tree->ComputerNode());
    std::vector<std::string> paths;
    for (int i = 0; i < computer->childCount(); ++i)
        paths.push_back(tree->NodePath(computer->child(i)));
    EXPECT_EQ(paths, (std::vector<std::string>{"/", root + "/media/cdrom", root + "/media/usb",
                                               root + "/mnt/data", root + "/mnt/music"}));
    EXPECT_EQ(computer->child(0)->text(0), "/");
    EXPECT_EQ(computer->child(2)->text(0).toStdString(), "usb (" + root + "/media/usb)");
    EXPECT_EQ(tree->NodeOf(computer->child(2))->name, root + "/media/usb");

    // Removable and CD-ROM drives get a plus button without being read.
    QTreeWidgetItem* cdrom = computer->child(1);
    QTreeWidgetItem* usb = computer->child(2);
    EXPECT_TRUE(CTreeFileCtrl::HasChildrenIndicator(cdrom));
    EXPECT_TRUE(CTreeFileCtrl::HasChildrenIndicator(usb));
    EXPECT_TRUE(CTreeFileCtrl::HasChildrenIndicator(computer->child(4)));   // music/Albums
    EXPECT_FALSE(CTreeFileCtrl::HasChildrenIndicator(computer->child(3)));  // data is empty
    EXPECT_TRUE(tree->NodeIsShared(usb));
    EXPECT_FALSE(tree->NodeIsShared(computer->child(0)));

    // Listing the drives does not look at removable, CD-ROM or network mount points (a
    // file standing there would otherwise be taken for a bind-mounted single file).
    WriteFileBytes(dir / "media/usb-file", "");
    WriteFileBytes(dir / "mounts", "/dev/sda1 / ext4 rw 0 0\n/dev/sdb2 " + root +
                                       "/media/usb-file vfat rw 0 0\n//nas/x " + root +
                                       "/media/usb-file/x cifs rw 0 0\n/dev/sda2 " + root +
                                       "/docs/song.mp3 ext4 rw 0 0\n");
    auto other = MakeTree(false, false, false);
    QTreeWidgetItem* otherComputer = Expand(other->ComputerNode());
    ASSERT_EQ(otherComputer->childCount(), 3);
    EXPECT_EQ(other->NodePath(otherComputer->child(1)), root + "/media/usb-file");
    EXPECT_EQ(other->NodePath(otherComputer->child(2)), root + "/media/usb-file/x");

    // No media in the CD drive (its root cannot be read): the plus goes, the node stays.
    Expand(cdrom);
    EXPECT_FALSE(CTreeFileCtrl::HasChildrenIndicator(cdrom));
    EXPECT_FALSE(cdrom->isExpanded());
    EXPECT_EQ(computer->childCount(), 5);
    // The stick is readable and empty.
    Expand(usb);
    EXPECT_FALSE(CTreeFileCtrl::HasChildrenIndicator(usb));
}

TEST_F(TreeTest, NetworkShowsProtocolServerAndShare) {
    auto tree = MakeTree(false, false, true);
    QTreeWidgetItem* network = Expand(tree->NetworkNode());
    EXPECT_EQ(ChildLabels(network), (std::vector<std::string>{"SMB", "NFS"}));
    QTreeWidgetItem* smb = Expand(network->child(0));
    EXPECT_EQ(ChildLabels(smb), (std::vector<std::string>{"nas"}));
    QTreeWidgetItem* nas = Expand(smb->child(0));
    EXPECT_EQ(ChildLabels(nas), (std::vector<std::string>{"music"}));
    QTreeWidgetItem* share = nas->child(0);
    EXPECT_EQ(tree->NodePath(share), root + "/mnt/music");
    EXPECT_TRUE(tree->NodeIsShared(share));
    EXPECT_TRUE(CTreeFileCtrl::HasChildrenIndicator(share));
    const FolderNode* rec = tree->NodeOf(share);
    ASSERT_TRUE(rec->netResource);
    EXPECT_EQ(rec->netResource->remoteName, "//nas/music");
    EXPECT_EQ(rec->netResource->displayType, NetDisplayType::Share);
    EXPECT_TRUE(rec->network);
    Expand(share);
    EXPECT_EQ(ChildNames(*tree, share), (std::vector<std::string>{"Albums"}));

    QTreeWidgetItem* nfs = Expand(network->child(1));
    QTreeWidgetItem* store = Expand(nfs->child(0));
    EXPECT_EQ(store->text(0), "store");
    EXPECT_EQ(ChildLabels(store), (std::vector<std::string>{"/export/data"}));

    // A server is no folder: selecting it gives an empty path.
    tree->setCurrentItem(nas);
    EXPECT_EQ(tree->SelectedFolderPath(), "");
    // Collapsing a server discards its shares but keeps its plus button.
    nas->setExpanded(false);
    Pump();
    EXPECT_EQ(nas->childCount(), 0);
    EXPECT_TRUE(CTreeFileCtrl::HasChildrenIndicator(nas));

    // Without network mounts the network node finds nothing, folds up and keeps its
    // plus button for the next try.
    WriteFileBytes(dir / "mounts", "/dev/sda1 / ext4 rw 0 0\n");
    tree->Rebuild();
    Expand(tree->NetworkNode());
    EXPECT_EQ(tree->NetworkNode()->childCount(), 0);
    EXPECT_FALSE(tree->NetworkNode()->isExpanded());
    EXPECT_TRUE(CTreeFileCtrl::HasChildrenIndicator(tree->NetworkNode()));
    WriteFileBytes(dir / "mounts", "//nas/music " + root + "/mnt/music cifs rw 0 0\n");
    Expand(tree->NetworkNode());
    EXPECT_EQ(ChildLabels(tree->NetworkNode()), (std::vector<std::string>{"SMB"}));

    // A UNC path finds its way through protocol, server and share.
    EXPECT_EQ(tree->SelectPath("///", false), nullptr);
    EXPECT_EQ(tree->SelectPath("//elsewhere/music", false), nullptr);
    QTreeWidgetItem* albums = tree->SelectPath("//nas/music/Albums", false);
    ASSERT_NE(albums, nullptr);
    EXPECT_EQ(tree->SelectedFolderPath(), root + "/mnt/music/Albums");
}

TEST_F(TreeTest, SharedOverlayFollowsTheShareListIgnoringCase) {
    auto tree = MakeTree(false, true, false);
    QTreeWidgetItem* docsNode = Expand(tree->DocumentsNode());
    EXPECT_TRUE(tree->NodeIsShared(Child(*tree, docsNode, "alpha")));
    EXPECT_TRUE(tree->NodeIsShared(Child(*tree, docsNode, "Beta")));    // a printer share
    EXPECT_FALSE(tree->NodeIsShared(Child(*tree, docsNode, "gamma")));  // administrative only
    EXPECT_FALSE(tree->NodeIsShared(Child(*tree, docsNode, "empty")));

    // The share list is read again by the refresh.
    WriteFileBytes(dir / "exports", docs + "/empty *(ro)\n");
    tree->Rebuild();
    docsNode = Expand(tree->DocumentsNode());
    EXPECT_TRUE(tree->NodeIsShared(Child(*tree, docsNode, "empty")));

    tree->SetSharedOverlayShown(false);
    docsNode = Expand(tree->DocumentsNode());
    EXPECT_FALSE(tree->NodeIsShared(Child(*tree, docsNode, "alpha")));
}

TEST_F(TreeTest, SelectionNotifiesAfterHandlingAndKeepsTwentyOneBackEntries) {
    for (int i = 0; i < 25; ++i)
        fs::create_directory(dir.path() / ("docs/f" + std::to_string(100 + i)));
    auto tree = MakeTree(false, true, false);
    QTreeWidgetItem* docsNode = Expand(tree->DocumentsNode());
    std::vector<QTreeWidgetItem*> picked;
    for (int i = 0; i < 25; ++i) {
        picked.push_back(Child(*tree, docsNode, "f" + std::to_string(100 + i)));
        tree->setCurrentItem(picked.back());
        // The notification comes after the tree has taken the selection.
        EXPECT_EQ(notified.back(), docs + "/f" + std::to_string(100 + i));
    }
    EXPECT_EQ(notified.size(), 25u);
    EXPECT_EQ(tree->BackCount(), 21u);

    // Alt+Left walks back, notifying each step.
    for (int step = 1; step <= 3; ++step) {
        QTest::keyClick(tree.get(), Qt::Key_Left, Qt::AltModifier);
        Pump();
        EXPECT_EQ(tree->SelectedNode(), picked[24 - step]);
        EXPECT_EQ(notified.back(), tree->NodePath(picked[24 - step]));
    }
    EXPECT_EQ(notified.size(), 28u);
    EXPECT_EQ(tree->BackCount(), 18u);
    EXPECT_EQ(tree->ForwardCount(), 3u);

    // A new selection leaves the forward list alone; Alt+Right returns to the node left
    // by the last Alt+Left.
    tree->setCurrentItem(picked[5]);
    EXPECT_EQ(tree->ForwardCount(), 3u);
    QTest::keyClick(tree.get(), Qt::Key_Right, Qt::AltModifier);
    Pump();
    EXPECT_EQ(tree->SelectedNode(), picked[22]);
    EXPECT_EQ(tree->ForwardCount(), 2u);

    // The walk back stops at the oldest entry kept.
    for (int i = 0; i < 40; ++i)
        tree->GoBack();
    EXPECT_FALSE(tree->CanGoBack());

    // A folder name that is not UTF-8 reaches the owner byte for byte.
    const std::string latin1 = "caf\xe9";
    fs::create_directory(docs + "/" + latin1);
    docsNode->setExpanded(false);  // the next expansion reads the folder again
    Expand(docsNode);
    tree->setCurrentItem(Child(*tree, docsNode, latin1));
    EXPECT_EQ(notified.back(), docs + "/" + latin1);
}

TEST_F(TreeTest, RefreshReselectsADeepFolderNotifyingOncePerComponent) {
    auto tree = MakeTree(false, false, false);
    const std::string rock = docs + "/Music/Rock";
    QTreeWidgetItem* found = tree->SelectPath(rock, false);
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found, tree->SelectedNode());
    ASSERT_EQ(tree->SelectedFolderPath(), rock);
    tree->SelectedNode()->setExpanded(true);
    Pump();

    // "/" and every component below it is selected once on the way.
    size_t components = 1;
    for (char c : rock.substr(1))
        components += c == '/';
    components += 1;
    notified.clear();
    QTest::keyClick(tree.get(), Qt::Key_F5);
    Pump();
    EXPECT_EQ(notified.size(), components);
    EXPECT_EQ(notified.front(), "/");
    EXPECT_EQ(notified.back(), rock);
    EXPECT_EQ(tree->SelectedFolderPath(), rock);
    EXPECT_TRUE(tree->SelectedNode()->isExpanded());
    EXPECT_TRUE(tree->SelectedNode()->parent()->isExpanded());

    // Not expanded before, not expanded after.
    tree->SelectedNode()->setExpanded(false);
    Pump();
    tree->Rebuild();
    EXPECT_EQ(tree->SelectedFolderPath(), rock);
    EXPECT_FALSE(tree->SelectedNode()->isExpanded());
    EXPECT_EQ(tree->LiveNodeCount(), CountItems(tree->invisibleRootItem()));
}

TEST_F(TreeTest, SelectPathMatchesNamesIgnoringCaseAndStopsAtMissingFolders) {
    auto tree = MakeTree(false, true, false);
    // Under the documents folder: the documents node is the start; a mixed-case path finds
    // the folders.
    QTreeWidgetItem* live = tree->SelectPath(docs + "/music/ROCK/live/", false);
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(tree->SelectedFolderPath(), docs + "/Music/Rock/Live");
    EXPECT_EQ(tree->SelectPath(docs + "/Music/Jazz", false), nullptr);
    EXPECT_EQ(tree->SelectPath("", false), nullptr);
    EXPECT_EQ(tree->NodePath(tree->SelectPath("///", false)), "/");
    // Names that differ only in case are both possible here: the exact one wins.
    fs::create_directory(dir.path() / "docs/Mix");
    fs::create_directory(dir.path() / "docs/mix");
    tree->Rebuild();
    ASSERT_NE(tree->SelectPath(docs + "/mix", false), nullptr);
    EXPECT_EQ(tree->SelectedFolderPath(), docs + "/mix");
    ASSERT_NE(tree->SelectPath(docs + "/Mix", false), nullptr);
    EXPECT_EQ(tree->SelectedFolderPath(), docs + "/Mix");
    // The documents folder itself and a drive root are selected too.
    EXPECT_EQ(tree->SelectPath(docs, false), tree->DocumentsNode());
    EXPECT_EQ(tree->SelectedNode(), tree->DocumentsNode());
    QTreeWidgetItem* usb = tree->SelectPath(root + "/media/usb", false);
    ASSERT_NE(usb, nullptr);
    EXPECT_EQ(usb->parent(), tree->ComputerNode());
    EXPECT_EQ(tree->SelectedFolderPath(), root + "/media/usb");
}

TEST_F(TreeTest, RebuiltTreeNeverSelectsAFreedNode) {
    auto tree = MakeTree(false, true, false);
    QTreeWidgetItem* docsNode = Expand(tree->DocumentsNode());
    for (const char* name : {"alpha", "Beta", "gamma", "empty"})
        tree->setCurrentItem(Child(*tree, docsNode, name));
    ASSERT_EQ(tree->BackCount(), 3u);
    tree->Rebuild();  // every node above is gone; "empty" is selected anew
    EXPECT_EQ(tree->SelectedFolderPath(), docs + "/empty");
    while (tree->CanGoBack()) {
        tree->GoBack();
        EXPECT_TRUE(InTree(*tree, tree->SelectedNode()));
    }
    while (tree->CanGoForward()) {
        tree->GoForward();
        EXPECT_TRUE(InTree(*tree, tree->SelectedNode()));
    }
    EXPECT_EQ(tree->SelectedFolderPath(), docs + "/empty");

    // A selection that cannot be found again after the refresh is reported as gone.
    fs::remove(dir.path() / "docs/empty");
    notified.clear();
    tree->Rebuild();
    EXPECT_EQ(tree->SelectedNode(), nullptr);
    EXPECT_EQ(notified, (std::vector<std::string>{""}));

    // Entries of nodes dropped by a collapse are skipped as well.
    QTreeWidgetItem* alpha = Child(*tree, tree->DocumentsNode(), "alpha");
    Expand(alpha);
    tree->setCurrentItem(Child(*tree, alpha, "inner"));
    tree->setCurrentItem(Child(*tree, tree->DocumentsNode(), "Beta"));
    alpha->setExpanded(false);
    Pump();
    tree->GoBack();  // "inner" is gone: its entry is dropped and the one before is taken
    EXPECT_TRUE(InTree(*tree, tree->SelectedNode()));
    EXPECT_NE(tree->SelectedFolderPath(), docs + "/alpha/inner");
}

// The owner's handler of SelChanged runs the folder search, which dispatches pending
// events; a refresh asked for meanwhile then rebuilds the tree inside the notification.
// Whatever the tree was doing when it notified must not go on with the freed nodes.
TEST_F(TreeTest, RefreshInsideTheNotificationLeavesNoFreedNodeInUse) {
    auto tree = MakeTree(false, true, false);
    bool armed = false;
    QObject::connect(tree.get(), &CTreeFileCtrl::SelChanged, [&] {
        if (std::exchange(armed, false))
            tree->Rebuild();
    });
    auto consistent = [&] {
        EXPECT_EQ(tree->LiveNodeCount(), CountItems(tree->invisibleRootItem()));
        EXPECT_TRUE(tree->SelectedNode() == nullptr || InTree(*tree, tree->SelectedNode()));
    };

    // A collapse hands the selection to the collapsed node, then discards its children.
    QTreeWidgetItem* alpha = Child(*tree, Expand(tree->DocumentsNode()), "alpha");
    Expand(alpha);
    tree->setCurrentItem(Child(*tree, alpha, "inner"));
    armed = true;
    alpha->setExpanded(false);
    Pump();
    consistent();
    EXPECT_EQ(tree->SelectedFolderPath(), docs + "/alpha");

    // A step back notes the node it leaves for the forward list.
    QTreeWidgetItem* docsNode = tree->DocumentsNode();
    tree->setCurrentItem(Child(*tree, docsNode, "Beta"));
    tree->setCurrentItem(Child(*tree, docsNode, "gamma"));
    armed = true;
    tree->GoBack();
    Pump();
    consistent();
    EXPECT_EQ(tree->SelectedFolderPath(), docs + "/Beta");

    // SelectPath stops when the node it just selected is gone.
    armed = true;
    tree->SelectPath(docs + "/Music/Rock/Live", true);
    Pump();
    consistent();
    EXPECT_FALSE(tree->SelectedFolderPath().empty());
}

class KeyAndMouseTest : public TreeTest {
protected:
    void SetUp() override {
        TreeTest::SetUp();
        QDesktopServices::setUrlHandler("file", &opened, "open");
    }
    void TearDown() override { QDesktopServices::unsetUrlHandler("file"); }

    OpenRecorder opened;
};

TEST_F(KeyAndMouseTest, EnterOpensAndIsNotPassedToTheDialog) {
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto tree = MakeTree(false, true, false);
    layout->addWidget(tree.get());
    auto* ok = new QPushButton("OK", &dialog);
    ok->setDefault(true);
    layout->addWidget(ok);
    int pressed = 0;
    QObject::connect(ok, &QPushButton::clicked, [&] { ++pressed; });
    dialog.show();

    tree->SelectPath(docs + "/alpha", false);
    QTest::keyClick(tree.get(), Qt::Key_Return);
    Pump();
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls[0], QUrl::fromLocalFile(QString::fromStdString(docs + "/alpha")));
    EXPECT_EQ(pressed, 0);

    // F2, Delete and Alt+Enter do nothing; Escape goes on to the dialog.
    int properties = 0;
    QObject::connect(tree.get(), &CTreeFileCtrl::PropertiesRequested, [&] { ++properties; });
    const size_t nodes = tree->LiveNodeCount();
    notified.clear();
    QTest::keyClick(tree.get(), Qt::Key_F2);
    QTest::keyClick(tree.get(), Qt::Key_Delete);
    QTest::keyClick(tree.get(), Qt::Key_Return, Qt::AltModifier);
    Pump();
    EXPECT_EQ(properties, 0);
    EXPECT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(pressed, 0);
    EXPECT_TRUE(notified.empty());
    EXPECT_EQ(tree->LiveNodeCount(), nodes);
    EXPECT_TRUE(fs::exists(docs + "/alpha"));
    EXPECT_EQ(tree->SelectedFolderPath(), docs + "/alpha");
    EXPECT_FALSE(tree->isPersistentEditorOpen(tree->currentItem()));

    // Alt+Enter asks the owner for the properties once they are allowed.
    tree->SetPropertiesAllowed(true);
    QTest::keyClick(tree.get(), Qt::Key_Return, Qt::AltModifier);
    Pump();
    EXPECT_EQ(properties, 1);

    // The computer node has no path: nothing is opened.
    tree->setCurrentItem(tree->ComputerNode());
    QTest::keyClick(tree.get(), Qt::Key_Return);
    Pump();
    EXPECT_EQ(opened.urls.size(), 1);

    // Other keys take their normal course: Escape reaches the dialog.
    QTest::keyClick(tree.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    layout->removeWidget(tree.get());
    tree->setParent(nullptr);
}

TEST_F(KeyAndMouseTest, BackspaceGoesUpExceptAtTheTop) {
    auto tree = MakeTree(false, true, false);
    tree->SelectPath(docs + "/alpha/inner", false);
    notified.clear();
    QTest::keyClick(tree.get(), Qt::Key_Backspace);  // runs at once, not posted
    EXPECT_EQ(tree->SelectedFolderPath(), docs + "/alpha");
    QTest::keyClick(tree.get(), Qt::Key_Backspace);
    EXPECT_EQ(tree->SelectedNode(), tree->DocumentsNode());
    EXPECT_EQ(notified.size(), 2u);
    QTest::keyClick(tree.get(), Qt::Key_Backspace);
    Pump();
    EXPECT_EQ(tree->SelectedNode(), tree->DocumentsNode());
    EXPECT_EQ(notified.size(), 2u);
}

TEST_F(KeyAndMouseTest, RightClickSelectsAndOnEmptySpaceClears) {
    auto tree = MakeTree(false, true, false);
    tree->resize(400, 600);
    tree->show();
    QTreeWidgetItem* docsNode = Expand(tree->DocumentsNode());
    QTreeWidgetItem* beta = Child(*tree, docsNode, "Beta");
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, tree->visualItemRect(beta).center());
    EXPECT_EQ(tree->SelectedNode(), beta);
    EXPECT_EQ(notified.back(), docs + "/Beta");

    notified.clear();
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {},
                      QPoint(20, tree->viewport()->height() - 5));
    EXPECT_EQ(tree->SelectedNode(), nullptr);
    EXPECT_EQ(tree->SelectedFolderPath(), "");
    EXPECT_EQ(notified, (std::vector<std::string>{""}));
}

TEST_F(KeyAndMouseTest, DoubleClickOpensALeafOnly) {
    auto tree = MakeTree(false, true, false);
    tree->resize(400, 600);
    tree->show();
    QTreeWidgetItem* docsNode = Expand(tree->DocumentsNode());
    QTreeWidgetItem* beta = Child(*tree, docsNode, "Beta");
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(beta).center());
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(beta).center());
    Pump();
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls[0].toLocalFile().toStdString(), docs + "/Beta");

    QTreeWidgetItem* alpha = Child(*tree, docsNode, "alpha");
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(alpha).center());
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(alpha).center());
    Pump();
    EXPECT_EQ(opened.urls.size(), 1);
}

// Marks one folder as compressed and one as encrypted, as a file system that answers
// FS_IOC_GETFLAGS would.
class FlaggedTree : public CTreeFileCtrl {
public:
    using CTreeFileCtrl::CTreeFileCtrl;
    std::string compressed, encrypted;
    bool PathIsCompressed(const std::string& p) const override { return p == compressed; }
    bool PathIsEncrypted(const std::string& p) const override { return p == encrypted; }
};

TEST_F(TreeTest, CompressedAndEncryptedFoldersAreColouredUnlessSelected) {
    FlaggedTree tree(nullptr, sources);
    tree.compressed = docs + "/alpha";
    tree.encrypted = docs + "/Beta";
    tree.SetDesktopVisible(false);
    tree.SetNetworkVisible(false);
    tree.resize(300, 400);
    tree.show();
    QTreeWidgetItem* docsNode = Expand(tree.DocumentsNode());
    QTreeWidgetItem* alpha = tree.FindChild(docsNode, "alpha");
    QTreeWidgetItem* beta = tree.FindChild(docsNode, "Beta");
    EXPECT_EQ(alpha->foreground(0).color(), QColor(0, 0, 255));
    EXPECT_EQ(beta->foreground(0).color(), QColor(255, 0, 0));
    EXPECT_EQ(tree.FindChild(docsNode, "empty")->data(0, Qt::ForegroundRole), QVariant());
    tree.setCurrentItem(alpha);
    EXPECT_EQ(alpha->data(0, Qt::ForegroundRole), QVariant());
    tree.SetEncryptedColour(false);
    EXPECT_EQ(beta->data(0, Qt::ForegroundRole), QVariant());
}

}  // namespace
}  // namespace pulsegrid

#include "tree_file_ctrl_test.moc"
