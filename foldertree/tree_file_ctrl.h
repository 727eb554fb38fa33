// CTreeFileCtrl: the folder tree of the main dialog. It shows an optional desktop node,
// an optional documents node, the computer node with one node per mounted volume, and
// an optional network node (protocol -> server -> share over the network mounts), with
// folders below drives, shares and documents. Children are read when a node is first
// expanded, with a one-level look-ahead that decides each node's plus button; a
// collapse discards them. The tree keeps a back/forward history of selections and
// reacts to a small set of keys. Its one product for the dialog is the selected
// folder's path, carried by SelChanged() and kept by SelectedFolderPath().
#pragma once

#include "foldertree/folder_node.h"
#include "foldertree/local_share_list.h"
#include "foldertree/platform.h"

#include <QColor>
#include <QIcon>
#include <QTreeWidget>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace pulsegrid {

class FolderItem;

// Where the tree takes its facts from. The defaults are the running system's; tests
// point them at fixtures.
struct FolderTreeSources {
    std::string mountTable = "/proc/self/mounts";
    std::string sysRoot = "/sys";
    std::string documentsPath;         // empty: the user's documents folder
    LocalShareList* shares = nullptr;  // null: LocalShareList::Process()
};

class CTreeFileCtrl : public QTreeWidget {
    Q_OBJECT

public:
    // The tree's own commands, run by keys and double-click.
    enum Command {
        kCmdProperties = 0,
        kCmdRename = 1,
        kCmdOpen = 2,
        kCmdDelete = 3,
        kCmdRebuild = 4,
        kCmdGoUp = 5,
        kCmdGoBack = 6,
        kCmdGoForward = 7,
    };

    explicit CTreeFileCtrl(QWidget* parent = nullptr, FolderTreeSources sources = {});
    ~CTreeFileCtrl() override;

    // Options. Each setter stores the value and rebuilds the tree.
    void SetFilesVisible(bool on);
    void SetDesktopVisible(bool on);
    void SetDocumentsVisible(bool on);
    void SetNetworkVisible(bool on);
    void SetDriveLabelsFromShell(bool on);
    void SetSharedOverlayShown(bool on);
    bool FilesVisible() const { return filesVisible_; }
    bool DesktopVisible() const { return desktopVisible_; }
    bool DocumentsVisible() const { return documentsVisible_; }
    bool NetworkVisible() const { return networkVisible_; }

    // Text colours of compressed and encrypted folders; read at painting time.
    bool colourCompressed = true;
    QColor compressedColour{0, 0, 255};
    bool colourEncrypted = true;
    QColor encryptedColour{255, 0, 0};

    // Command switches, written directly by the owner (no rebuild).
    bool openAllowed = true;
    bool propertiesAllowed = true;
    bool renameAllowed = false;
    bool deleteAllowed = false;

    int HistoryLimit() const { return historyLimit_; }
    void SetHistoryLimit(int limit) { historyLimit_ = limit < 0 ? 0 : limit; }

    // Gives the tree its small icons from the ShellIconList, then rebuilds.
    void AttachShellIcons();

    // The record of a node, or null for the invisible root and null nodes.
    const FolderNode* NodeOf(const QTreeWidgetItem* node) const;
    // The node's path; empty when no node is given.
    std::string NodePath(const QTreeWidgetItem* node) const;
    // NodePath of the selected node; empty when nothing is selected.
    std::string SelectedFolderPath() const;
    QTreeWidgetItem* SelectedNode() const;

    // Inserts a node as the last child of `parent` (the invisible root when null); the
    // tree takes the record. With `probe` the plus button is shown only when
    // ProbeChildren finds something, otherwise always.
    QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, std::unique_ptr<FolderNode> node, bool shared,
                             const QIcon& normalIcon, const QIcon& openIcon, bool probe);

    // Filling.
    void Rebuild();
    void AddTopNodes();
    void AddDrives(QTreeWidgetItem* parent, bool freezeRedraw);
    void FillFolder(const std::string& path, QTreeWidgetItem* node, bool freezeRedraw);
    void FillNetworkNode(QTreeWidgetItem* node);
    void ExpandNode(QTreeWidgetItem* node);
    virtual bool ProbeChildren(const std::string& path);
    virtual bool MediaReady(const std::string& path);

    // Selects the node for `path`, creating nodes along the way; returns it, or null
    // when a component is not found. With `expand` the last node is expanded too.
    QTreeWidgetItem* SelectPath(const std::string& path, bool expand);

    // Commands.
    void OnCommand(int command);
    void OpenNode();
    void GoUp();
    void GoBack();
    void GoForward();
    bool CanGoBack() const { return !back_.empty(); }
    bool CanGoForward() const { return !forward_.empty(); }
    size_t BackCount() const { return back_.size(); }
    size_t ForwardCount() const { return forward_.size(); }

    // Special nodes (null when absent); the top parent is the desktop node when shown,
    // else the invisible root.
    QTreeWidgetItem* TopParent() const { return topParent_; }
    QTreeWidgetItem* DocumentsNode() const { return documentsNode_; }
    QTreeWidgetItem* ComputerNode() const { return computerNode_; }
    QTreeWidgetItem* NetworkNode() const { return networkNode_; }
    const std::string& DocumentsPath() const { return documentsPath_; }

    // The child of `parent` named `name` (an exact match first, then ignoring case).
    QTreeWidgetItem* FindChild(QTreeWidgetItem* parent, const std::string& name) const;
    // Whether the node shows a plus button (its children indicator is set).
    static bool HasChildrenIndicator(const QTreeWidgetItem* node);
    bool NodeIsShared(const QTreeWidgetItem* node) const;
    // Number of node records alive; equals the number of nodes in the tree.
    size_t LiveNodeCount() const { return live_.size(); }

    // Path tests.
    virtual bool PathIsFolder(const std::string& path) const;
    virtual bool PathIsFile(const std::string& path) const;
    virtual bool PathIsDriveRoot(const std::string& path) const;
    virtual bool PathIsCompressed(const std::string& path) const;
    virtual bool PathIsEncrypted(const std::string& path) const;
    virtual bool PathIsShared(const std::string& path) const;
    virtual bool PathIsRemovableOrCdRom(const std::string& path) const;

    // Filters of what gets a node.
    virtual bool ShowsFolderEntry(const DirEntry& entry) const;
    virtual bool ShowsFileEntry(const DirEntry& entry) const;
    virtual bool ShowsDrive(const std::string& path) const;
    virtual bool ShowsNetworkEntry(const NetResource& entry) const;

signals:
    // Emitted after the tree has handled each selection change (also when the selection
    // became empty), with SelectedFolderPath() as it then stands: the folder's path as
    // the file system's bytes, empty for the desktop, computer and network nodes (and
    // the protocol and server nodes below it) and when nothing is selected.
    void SelChanged(const std::string& path);
    // Alt+Enter with propertiesAllowed: the owner may show the folder's properties.
    void PropertiesRequested(const QString& path);

protected:
    // Called after each valid selection change; does nothing here.
    virtual void SelectionHook(const std::string& path);

    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;

private:
    friend class FolderItem;

    struct Drive {
        std::string path;
        DriveType type = DriveType::Unknown;
    };

    class Freeze;
    class WaitCursor;

    void OnCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void OnItemExpanded(QTreeWidgetItem* node);
    void OnItemCollapsed(QTreeWidgetItem* node);

    void Register(FolderItem* item);
    void Forget(FolderItem* item);
    FolderItem* FindLive(uint64_t id) const;
    static uint64_t IdOf(const QTreeWidgetItem* node);

    // ReadPathAttributes, remembered for one path while a node is being inserted.
    PathAttributes AttributesOf(const std::string& path) const;
    std::vector<Drive> ReadDrives() const;
    const Drive* DriveAt(const std::string& path) const;
    QString DriveLabel(const std::string& path) const;
    void PathIcons(const std::string& path, QIcon* normal, QIcon* open) const;
    std::string UserDocumentsPath() const;

    // Both return false when the node was deleted meanwhile (by work the owner ran from
    // its SelChanged handler).
    bool SelectNode(QTreeWidgetItem* node);
    void ExpandOrFill(QTreeWidgetItem* node);
    bool DeleteChildren(QTreeWidgetItem* node);
    void RemoveNode(QTreeWidgetItem* node);
    void RemoveVanishedLater(QTreeWidgetItem* node, bool folderRequired);
    void PostCommand(int command);
    static int CommandForKey(const QKeyEvent& key);

    FolderTreeSources sources_;
    LocalShareList* shares_;

    bool filesVisible_ = true;
    bool desktopVisible_ = true;
    bool documentsVisible_ = true;
    bool networkVisible_ = true;
    bool driveLabelsFromShell_ = true;
    bool sharedOverlay_ = true;
    int historyLimit_ = 20;

    QTreeWidgetItem* topParent_;
    QTreeWidgetItem* documentsNode_ = nullptr;
    QTreeWidgetItem* computerNode_ = nullptr;
    QTreeWidgetItem* networkNode_ = nullptr;
    std::string documentsPath_;
    std::vector<Drive> drives_;

    // History of selections as node ids; entries of deleted nodes are skipped.
    std::deque<uint64_t> back_;
    std::deque<uint64_t> forward_;
    bool historyStep_ = false;

    bool memoActive_ = false;
    mutable std::string memoPath_;
    mutable PathAttributes memo_;
    bool quiet_ = false;  // selection and expansion signals ignored (while clearing)
    int freezeDepth_ = 0;
    uint64_t nextId_ = 1;
    std::unordered_map<uint64_t, FolderItem*> live_;
};

}  // namespace pulsegrid
