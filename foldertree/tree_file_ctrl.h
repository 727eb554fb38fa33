// CTreeFileCtrl: the folder tree of the main dialog. It shows an optional desktop node,
// an optional documents node, the computer node with one node per mounted volume, and
// an optional network node (protocol -> server -> share over the network mounts), with
// folders below drives, shares and documents. Children are read when a node is first
// expanded, with a one-level look-ahead that decides each node's plus button; a
// collapse discards them. The tree keeps a back/forward history of selections and
// reacts to a small set of keys. Its one product for the dialog is the selected
// folder's path, carried by SelChanged() and kept by SelectedFolderPath().
//
// What the nodes are made of comes from the Qt-free model (MountedVolumes,
// NetworkMounts, ListFolder, PathResolver, NavigationHistory); this class keeps the
// QTreeWidget side: items, icons, signals, keys and mouse.
#pragma once

#include "foldertree/folder_listing.h"
#include "foldertree/folder_node.h"
#include "foldertree/local_share_list.h"
#include "foldertree/mounted_volumes.h"
#include "foldertree/navigation_history.h"
#include "foldertree/path_resolver.h"
#include "foldertree/platform.h"
#include "foldertree/shell_icon_list.h"

#include <QColor>
#include <QIcon>
#include <QTreeWidget>

#include <cstdint>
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

    // Text colours of compressed and encrypted folders (none when switched off); the
    // tree repaints, it does not rebuild.
    void SetCompressedColour(bool shown, const QColor& colour = QColor(0, 0, 255));
    void SetEncryptedColour(bool shown, const QColor& colour = QColor(255, 0, 0));

    // Command switches (no rebuild), both on by default: Enter and double-click open
    // the folder; Alt+Enter asks the owner for its properties. Renaming and deleting
    // folders are not offered at all (F2 and Delete do nothing).
    void SetOpenAllowed(bool on) { openAllowed_ = on; }
    void SetPropertiesAllowed(bool on) { propertiesAllowed_ = on; }

    int HistoryLimit() const { return history_.Limit(); }
    void SetHistoryLimit(int limit) { history_.SetLimit(limit); }

    // Gives the tree its small icons from the ShellIconList, then rebuilds.
    void AttachShellIcons();

    // The record of a node, or null for the invisible root and null nodes.
    const FolderNode* NodeOf(const QTreeWidgetItem* node) const;
    // The node's path; empty when no node is given.
    std::string NodePath(const QTreeWidgetItem* node) const;
    // NodePath of the selected node; empty when nothing is selected.
    std::string SelectedFolderPath() const;
    QTreeWidgetItem* SelectedNode() const;

    // Deletes every node and fills the tree again, keeping the selection by path.
    void Rebuild();

    // Selects the node for `path`, creating nodes along the way; returns it, or null
    // when a component is not found. With `expand` the last node is expanded too.
    QTreeWidgetItem* SelectPath(const std::string& path, bool expand);

    // Commands.
    void OpenNode();
    void GoUp();
    void GoBack();
    void GoForward();
    bool CanGoBack() const { return history_.BackCount() > 0; }
    bool CanGoForward() const { return history_.ForwardCount() > 0; }
    size_t BackCount() const { return history_.BackCount(); }
    size_t ForwardCount() const { return history_.ForwardCount(); }

    // Special nodes (null when absent); the top parent is the desktop node when shown,
    // else the invisible root.
    QTreeWidgetItem* TopParent() const { return topParent_; }
    QTreeWidgetItem* DocumentsNode() const { return documentsNode_; }
    QTreeWidgetItem* ComputerNode() const { return computerNode_; }
    QTreeWidgetItem* NetworkNode() const { return networkNode_; }

    // The child of `parent` named `name` (an exact match first, then ignoring case).
    QTreeWidgetItem* FindChild(QTreeWidgetItem* parent, const std::string& name) const;
    // Whether the node shows a plus button (its children indicator is set).
    static bool HasChildrenIndicator(const QTreeWidgetItem* node);
    bool NodeIsShared(const QTreeWidgetItem* node) const;
    // Number of node records alive; equals the number of nodes in the tree.
    size_t LiveNodeCount() const { return live_.size(); }

signals:
    // Emitted after the tree has handled each selection change (also when the selection
    // became empty), with SelectedFolderPath() as it then stands: the folder's path as
    // the file system's bytes, empty for the desktop, computer and network nodes (and
    // the protocol and server nodes below it) and when nothing is selected.
    void SelChanged(const std::string& path);
    // Alt+Enter with properties allowed: the owner may show the folder's properties.
    void PropertiesRequested(const QString& path);

protected:
    // Overridable look-ahead and media test of the fills.
    virtual bool ProbeChildren(const std::string& path);
    virtual bool MediaReady(const std::string& path);

    // Path tests.
    virtual bool PathIsFolder(const std::string& path) const;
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

    class Freeze;
    class WaitCursor;
    class ResolverTree;

    // Inserts a node as the last child of `parent` (the invisible root when null); the
    // tree takes the record. With `probe` the plus button is shown only when
    // ProbeChildren finds something, otherwise always.
    QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, std::unique_ptr<FolderNode> node, bool shared,
                             const QIcon& normalIcon, const QIcon& openIcon, bool probe);

    // Filling.
    QTreeWidgetItem* AddSpecialNode(QTreeWidgetItem* parent, ShellIconList::Special which,
                                    const char* name, const std::string& path);
    void AddTopNodes();
    void AddDrives(QTreeWidgetItem* parent, bool freezeRedraw);
    void FillFolder(const std::string& path, QTreeWidgetItem* node, bool freezeRedraw);
    void FillNetworkNode(QTreeWidgetItem* node);
    void ExpandNode(QTreeWidgetItem* node);

    void OnCommand(int command);
    void OnCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void OnItemExpanded(QTreeWidgetItem* node);
    void OnItemCollapsed(QTreeWidgetItem* node);

    void Register(FolderItem* item);
    void Forget(FolderItem* item);
    FolderItem* FindLive(uint64_t id) const;
    static uint64_t IdOf(const QTreeWidgetItem* node);
    std::vector<PathResolver::Child> ChildrenOf(const QTreeWidgetItem* node) const;

    // ShowsFolderEntry for directories, ShowsFileEntry for the rest.
    EntryFilter ShownEntries() const;
    // ReadPathAttributes, remembered for one path while a node is being inserted.
    PathAttributes AttributesOf(const std::string& path) const;
    void PathIcons(const std::string& path, QIcon* normal, QIcon* open) const;
    std::string UserDocumentsPath() const;

    // These return false when the node was deleted meanwhile (by work the owner ran
    // from its SelChanged handler).
    bool SelectNode(QTreeWidgetItem* node);
    bool ExpandOrFill(QTreeWidgetItem* node);
    bool DeleteChildren(QTreeWidgetItem* node);
    void RemoveNode(QTreeWidgetItem* node);
    void RemoveVanishedLater(QTreeWidgetItem* node, bool folderRequired);
    // Selects the node of a history entry without recording the step.
    void StepTo(uint64_t id);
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

    bool openAllowed_ = true;
    bool propertiesAllowed_ = true;

    bool colourCompressed_ = true;
    QColor compressedColour_{0, 0, 255};
    bool colourEncrypted_ = true;
    QColor encryptedColour_{255, 0, 0};

    QTreeWidgetItem* topParent_;
    QTreeWidgetItem* documentsNode_ = nullptr;
    QTreeWidgetItem* computerNode_ = nullptr;
    QTreeWidgetItem* networkNode_ = nullptr;
    MountedVolumes volumes_;

    NavigationHistory history_;
    bool historyStep_ = false;  // a step back or forward selects: not recorded

    bool memoActive_ = false;
    mutable std::string memoPath_;
    mutable PathAttributes memo_;
    bool quiet_ = false;  // selection and expansion signals ignored (while clearing)
    int freezeDepth_ = 0;
    uint64_t nextId_ = 1;
    std::unordered_map<uint64_t, FolderItem*> live_;
};

}  // namespace pulsegrid
