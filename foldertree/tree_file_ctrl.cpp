/*
 * A folder tree on QTreeWidget that fills itself lazily: special top nodes (Desktop, Documents,
 * Computer, Network), mounted drives, folder contents and network places are added only when a
 * node is expanded, and dropped again when it collapses. Each node is a FolderItem that owns its
 * FolderNode record and is registered by a numeric id in live_; any step that can run the owner's
 * SelChanged handler keeps ids rather than pointers and checks them again with FindLive
 * afterwards. Rebuild reads shares and volumes again, clears the tree, adds the top nodes and
 * finds the old selection again through PathResolver, which walks the tree by id through
 * ResolverTree. Keys and double-clicks become commands that are mostly posted to run later through
 * a queued call, and quiet_ mutes the view's signal handlers while the tree is cleared.
 */
#include "foldertree/tree_file_ctrl.h"

#include "foldertree/network_mounts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QUrl>

#include <vector>

namespace pulsegrid {

namespace {

// Item type of FolderItem; IdOf, NodeOf and NodeIsShared test it before their static_cast, so the
// invisible root and any other item give 0 or null.
constexpr int kFolderItemType = QTreeWidgetItem::UserType + 1;

// The walk starts at the node's parent, so a node is not its own ancestor, and a null node gives
// false.
bool IsAncestorOf(const QTreeWidgetItem* ancestor, const QTreeWidgetItem* node) {
    for (const QTreeWidgetItem* p = node ? node->parent() : nullptr; p; p = p->parent()) {
        if (p == ancestor)
            return true;
    }
    return false;
}

// The length is passed, so every byte of the std::string is converted, and no terminating null
// byte is needed.
QString Label(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

}  // namespace

// A node of the tree. It owns its FolderNode record, which therefore goes with it
// whatever removes the node, and draws its open icon while selected and its text in the
// compressed or encrypted colour.
class FolderItem : public QTreeWidgetItem {
public:
    // Registering in the constructor gives the item its id before AddNode sets anything else; the
    // destructor's Forget covers every way an item dies: clear(), takeChildren with qDeleteAll, or
    // a plain delete.
    FolderItem(CTreeFileCtrl* tree, std::unique_ptr<FolderNode> node, QIcon normal, QIcon open)
        : QTreeWidgetItem(kFolderItemType),
          tree_(tree),
          node_(std::move(node)),
          normal_(std::move(normal)),
          open_(std::move(open)) {
        tree_->Register(this);
    }
    // tree_ must outlive the item, which is why the tree's own destructor clears its nodes first.
    ~FolderItem() override { tree_->Forget(this); }

    // The icon is picked at each call from the selection state, so changing the selection needs no
    // icon update. The colours apply only while the tree is visible and the node is not selected,
    // and compressed is tested first; AddNode sets encrypted only on items that are not compressed
    // anyway.
    QVariant data(int column, int role) const override {
        if (column == 0 && role == Qt::DecorationRole)
            return isSelected() ? open_ : normal_;
        if (column == 0 && role == Qt::ForegroundRole && tree_->isVisible() && !isSelected()) {
            if (compressed && tree_->colourCompressed_)
                return QBrush(tree_->compressedColour_);
            if (encrypted && tree_->colourEncrypted_)
                return QBrush(tree_->encryptedColour_);
        }
        return QTreeWidgetItem::data(column, role);
    }

    const FolderNode& node() const { return *node_; }

    // Given by Register; IdOf reads it, and a node deleted since has no entry in live_ under it.
    uint64_t id = 0;
    bool shared = false;
    bool compressed = false;
    bool encrypted = false;

private:
    CTreeFileCtrl* tree_;
    std::unique_ptr<FolderNode> node_;
    QIcon normal_;
    QIcon open_;
};

// Freezes redraw for its lifetime; nests.
class CTreeFileCtrl::Freeze {
public:
    // With on false the object does nothing, so callers can freeze only when asked. Only the
    // outermost object switches updates: Rebuild takes the depth from 0 to 1 and disables them; a
    // nested SelectPath goes 1 to 2 and back to 1, and updates stay off until Rebuild's object
    // ends.
    explicit Freeze(CTreeFileCtrl* tree, bool on = true) : tree_(on ? tree : nullptr) {
        if (tree_ && tree_->freezeDepth_++ == 0)
            tree_->setUpdatesEnabled(false);
    }
    ~Freeze() {
        if (tree_ && --tree_->freezeDepth_ == 0)
            tree_->setUpdatesEnabled(true);
    }

private:
    CTreeFileCtrl* tree_;
};

// Each object pushes one override cursor and pops it again, so nested WaitCursors in ExpandNode
// and AddDrives restore the cursor in the right order.
class CTreeFileCtrl::WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Without a share list in sources the process-wide one is used; topParent_ starts at the invisible
// root, which stays the parent of the top nodes while Desktop is hidden.
CTreeFileCtrl::CTreeFileCtrl(QWidget* parent, FolderTreeSources sources)
    : QTreeWidget(parent),
      sources_(std::move(sources)),
      shares_(sources_.shares ? sources_.shares : &LocalShareList::Process()),
      topParent_(invisibleRootItem()) {
    setColumnCount(1);
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setSortingEnabled(false);
    setExpandsOnDoubleClick(true);
    setUniformRowHeights(true);
    // The selection stays visible when the tree loses the focus.
    QPalette pal = palette();
    // Copying the active highlight brushes into the inactive group keeps the selected row looking
    // the same with or without focus.
    pal.setBrush(QPalette::Inactive, QPalette::Highlight,
                 pal.brush(QPalette::Active, QPalette::Highlight));
    pal.setBrush(QPalette::Inactive, QPalette::HighlightedText,
                 pal.brush(QPalette::Active, QPalette::HighlightedText));
    setPalette(pal);

    // Expansion fills nodes, collapse frees their children, and a change of current item checks
    // the node and reports SelChanged.
    connect(this, &QTreeWidget::currentItemChanged, this, &CTreeFileCtrl::OnCurrentItemChanged);
    connect(this, &QTreeWidget::itemExpanded, this, &CTreeFileCtrl::OnItemExpanded);
    connect(this, &QTreeWidget::itemCollapsed, this, &CTreeFileCtrl::OnItemCollapsed);
}

// With quiet_ set, any currentItemChanged, itemExpanded or itemCollapsed that clear() causes is
// ignored, so no SelChanged goes out while the widget is destroyed.
CTreeFileCtrl::~CTreeFileCtrl() {
    // The nodes go while this object can still take note of each record's end.
    quiet_ = true;
    clear();
    topParent_ = invisibleRootItem();
    documentsNode_ = computerNode_ = networkNode_ = nullptr;
}

// ---- options ---------------------------------------------------------------------------

void CTreeFileCtrl::SetFilesVisible(bool on) {
    // Every option setter rebuilds the whole tree, which reads volumes and shares again and finds
    // the selection again by its path.
    filesVisible_ = on;
    Rebuild();
}

void CTreeFileCtrl::SetDesktopVisible(bool on) {
    desktopVisible_ = on;
    Rebuild();
}

void CTreeFileCtrl::SetDocumentsVisible(bool on) {
    documentsVisible_ = on;
    Rebuild();
}

void CTreeFileCtrl::SetNetworkVisible(bool on) {
    networkVisible_ = on;
    Rebuild();
}

void CTreeFileCtrl::SetDriveLabelsFromShell(bool on) {
    driveLabelsFromShell_ = on;
    Rebuild();
}

void CTreeFileCtrl::SetSharedOverlayShown(bool on) {
    sharedOverlay_ = on;
    Rebuild();
}

// The colours are read by FolderItem::data at paint time, so a repaint of the viewport is enough
// and no rebuild is needed.
void CTreeFileCtrl::SetCompressedColour(bool shown, const QColor& colour) {
    colourCompressed_ = shown;
    compressedColour_ = colour;
    viewport()->update();
}

void CTreeFileCtrl::SetEncryptedColour(bool shown, const QColor& colour) {
    colourEncrypted_ = shown;
    encryptedColour_ = colour;
    viewport()->update();
}

void CTreeFileCtrl::AttachShellIcons() {
    // Takes the icon edge from the icon list, then rebuilds so that every node is created again
    // with its icons at that size.
    const int size = ShellIconList::Instance().SmallIconSize();
    setIconSize(QSize(size, size));
    Rebuild();
}

// ---- records ---------------------------------------------------------------------------

void CTreeFileCtrl::Register(FolderItem* item) {
    // live_ maps each id to its item; it is the only place FindLive looks.
    item->id = nextId_++;
    live_.emplace(item->id, item);
}

// Besides dropping the id, the special node pointers are reset, so a later comparison such as node
// == computerNode_ never matches a deleted item.
void CTreeFileCtrl::Forget(FolderItem* item) {
    live_.erase(item->id);
    if (topParent_ == item)
        topParent_ = invisibleRootItem();
    if (documentsNode_ == item)
        documentsNode_ = nullptr;
    if (computerNode_ == item)
        computerNode_ = nullptr;
    if (networkNode_ == item)
        networkNode_ = nullptr;
}

// Gives null for any id without a live item, which is how callers notice a node deleted during a
// selection or a fill.
FolderItem* CTreeFileCtrl::FindLive(uint64_t id) const {
    auto it = live_.find(id);
    return it == live_.end() ? nullptr : it->second;
}

// Gives 0 for null and for items that are not FolderItems, such as the invisible root.
uint64_t CTreeFileCtrl::IdOf(const QTreeWidgetItem* node) {
    return node && node->type() == kFolderItemType ? static_cast<const FolderItem*>(node)->id : 0;
}

const FolderNode* CTreeFileCtrl::NodeOf(const QTreeWidgetItem* node) const {
    if (!node || node->type() != kFolderItemType)
        return nullptr;
    return &static_cast<const FolderItem*>(node)->node();
}

std::string CTreeFileCtrl::NodePath(const QTreeWidgetItem* node) const {
    const FolderNode* rec = NodeOf(node);
    return rec ? rec->path : std::string();
}

// The current item may be unselected, as after the right-click on empty space; only an item that
// is both counts.
QTreeWidgetItem* CTreeFileCtrl::SelectedNode() const {
    QTreeWidgetItem* cur = currentItem();
    return cur && cur->isSelected() ? cur : nullptr;
}

std::string CTreeFileCtrl::SelectedFolderPath() const {
    return NodePath(SelectedNode());
}

// A plus button counts as children even while the node has not been filled yet.
bool CTreeFileCtrl::HasChildrenIndicator(const QTreeWidgetItem* node) {
    return node && (node->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator ||
                    node->childCount() > 0);
}

bool CTreeFileCtrl::NodeIsShared(const QTreeWidgetItem* node) const {
    return node && node->type() == kFolderItemType && static_cast<const FolderItem*>(node)->shared;
}

// A null parent means the top level. probe false gives a plus button without looking at the
// folder; probe true shows one only when ProbeChildren finds something.
QTreeWidgetItem* CTreeFileCtrl::AddNode(QTreeWidgetItem* parent, std::unique_ptr<FolderNode> node,
                                        bool shared, const QIcon& normalIcon, const QIcon& openIcon,
                                        bool probe) {
    if (!parent)
        parent = invisibleRootItem();
    // The path tests below share one look at the file system.
    memoActive_ = true;
    // The memo is cleared on entry so that a result left from an earlier AddNode is not used, and
    // MemoEnd switches it off on every way out, so later AttributesOf calls read the file system
    // again.
    memoPath_.clear();
    struct MemoEnd {
        bool& active;
        ~MemoEnd() { active = false; }
    } memoEnd{memoActive_};
    // Copied because node is moved into the FolderItem below.
    const std::string path = node->path;
    QString label = Label(node->name);
    // Network resources keep their own name even when their path is a drive root.
    if (driveLabelsFromShell_ && !node->netResource && PathIsDriveRoot(path))
        label = Label(VolumeLabel(path));
    const bool children = probe ? ProbeChildren(path) : true;

    ShellIconList& icons = ShellIconList::Instance();
    // The shared overlay goes on both icons, so it stays when the selected node shows its open
    // icon.
    auto* item = new FolderItem(this, std::move(node),
                                shared ? icons.WithSharedOverlay(normalIcon) : normalIcon,
                                shared ? icons.WithSharedOverlay(openIcon) : openIcon);
    item->shared = shared;
    item->compressed = PathIsCompressed(path);
    // PathIsCompressed and PathIsEncrypted both go through AttributesOf, so with the memo on they
    // cost a single read of the path.
    item->encrypted = !item->compressed && PathIsEncrypted(path);
    item->setText(0, label);
    // A node found empty gets no plus button until a child is added to it.
    item->setChildIndicatorPolicy(children ? QTreeWidgetItem::ShowIndicator
                                           : QTreeWidgetItem::DontShowIndicatorWhenChildless);
    parent->addChild(item);
    return item;
}

// ---- path tests ------------------------------------------------------------------------

PathAttributes CTreeFileCtrl::AttributesOf(const std::string& path) const {
    // Outside AddNode every call reads the attributes again.
    if (!memoActive_)
        return ReadPathAttributes(path);
    // An empty memoPath_ stands for no memo, so an empty path is read again each time.
    if (memoPath_.empty() || memoPath_ != path) {
        memoPath_ = path;
        memo_ = ReadPathAttributes(path);
    }
    return memo_;
}

bool CTreeFileCtrl::PathIsFolder(const std::string& path) const {
    const PathAttributes a = AttributesOf(path);
    return a.exists && a.directory;
}

// A path is a drive root exactly when volumes_ holds a volume at it; volumes_ is read again by
// Rebuild and AddDrives.
bool CTreeFileCtrl::PathIsDriveRoot(const std::string& path) const {
    return volumes_.At(path) != nullptr;
}

// Drive roots are never coloured, whatever their attributes say.
bool CTreeFileCtrl::PathIsCompressed(const std::string& path) const {
    return !PathIsDriveRoot(path) && AttributesOf(path).compressed;
}

bool CTreeFileCtrl::PathIsEncrypted(const std::string& path) const {
    return !PathIsDriveRoot(path) && AttributesOf(path).encrypted;
}

bool CTreeFileCtrl::PathIsShared(const std::string& path) const {
    return shares_->PathIsShared(path);
}

bool CTreeFileCtrl::PathIsRemovableOrCdRom(const std::string& path) const {
    return volumes_.IsRemovableOrCdRom(path);
}

// Empty names and names starting with '.' are hidden; folders are shown whether or not files are.
bool CTreeFileCtrl::ShowsFolderEntry(const DirEntry& entry) const {
    return entry.directory && !entry.name.empty() && entry.name[0] != '.';
}

bool CTreeFileCtrl::ShowsFileEntry(const DirEntry& entry) const {
    return filesVisible_ && !entry.directory && !entry.name.empty() && entry.name[0] != '.';
}

// The filter captures this, so it must not outlive the tree; ProbeChildren and FillFolder use the
// same one, so a plus button from the look-ahead matches what a fill lists.
EntryFilter CTreeFileCtrl::ShownEntries() const {
    return
        [this](const DirEntry& e) { return e.directory ? ShowsFolderEntry(e) : ShowsFileEntry(e); };
}

// Every drive is shown.
bool CTreeFileCtrl::ShowsDrive(const std::string&) const {
    return true;
}

// Every network entry is shown.
bool CTreeFileCtrl::ShowsNetworkEntry(const NetResource&) const {
    return true;
}

// ---- icons ------------------------------------------------------------------------

void CTreeFileCtrl::PathIcons(const std::string& path, QIcon* normal, QIcon* open) const {
    // A drive root gets one drive icon for both states, a folder gets the closed and open folder
    // icons, and anything else is treated as a file.
    ShellIconList& icons = ShellIconList::Instance();
    if (const Volume* v = volumes_.At(path)) {
        *normal = *open = icons.DriveIcon(v->type);
    } else if (PathIsFolder(path)) {
        *normal = icons.FolderIcon(false);
        *open = icons.FolderIcon(true);
    } else {
        *normal = *open = icons.FileIcon(path);
    }
}

std::string CTreeFileCtrl::UserDocumentsPath() const {
    // A documents path from sources wins over the standard location; both lose trailing slashes.
    if (!sources_.documentsPath.empty())
        return StripTrailingSlashes(sources_.documentsPath);
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return StripTrailingSlashes(QDir::cleanPath(docs).toStdString());
}

// ---- filling ---------------------------------------------------------------------------

void CTreeFileCtrl::Rebuild() {
    // The wait cursor and the frozen redraw last until the end of the rebuild, including the
    // selection search.
    WaitCursor wait;
    Freeze freeze(this);

    // The selected path and its expansion are taken before clear() deletes the items.
    QTreeWidgetItem* selected = SelectedNode();
    const bool hadSelection = selected != nullptr;
    const std::string path = NodePath(selected);
    const bool expanded = selected && selected->isExpanded();

    // Shares and volumes are read again so that overlays and drive roots match the current state.
    shares_->Enumerate();
    volumes_ = MountedVolumes::Read(sources_.mountTable, sources_.sysRoot);

    // quiet_ mutes the handlers only while clear() runs; the nodes added and the selection search
    // below must reach them.
    quiet_ = true;
    clear();
    quiet_ = false;
    topParent_ = invisibleRootItem();
    documentsNode_ = computerNode_ = networkNode_ = nullptr;

    // With Desktop shown, the other top nodes go under it.
    if (desktopVisible_) {
        topParent_ =
            AddSpecialNode(invisibleRootItem(), ShellIconList::Special::Desktop, "Desktop", "");
    }
    AddTopNodes();

    // Only a node with a path can be found again; Desktop, Computer and Network have empty paths,
    // so their selection is lost and reported below.
    if (!path.empty())
        SelectPath(path, expanded);
    // The owner must learn that the old selection is gone when it cannot be restored.
    if (hadSelection && !SelectedNode())
        emit SelChanged(SelectedFolderPath());
}

void CTreeFileCtrl::AddTopNodes() {
    using Special = ShellIconList::Special;
    // Documents and Network depend on their options; Computer is always added. The pointers are
    // kept for ExpandNode, OnCurrentItemChanged and SelectPath.
    if (documentsVisible_) {
        documentsNode_ =
            AddSpecialNode(topParent_, Special::Documents, "Documents", UserDocumentsPath());
    }
    computerNode_ = AddSpecialNode(topParent_, Special::Computer, "Computer", "");
    if (networkVisible_)
        networkNode_ = AddSpecialNode(topParent_, Special::Network, "Network", "");
}

QTreeWidgetItem* CTreeFileCtrl::AddSpecialNode(QTreeWidgetItem* parent,
                                               ShellIconList::Special which, const char* name,
                                               const std::string& path) {
    auto rec = std::make_unique<FolderNode>();
    rec->name = name;
    rec->path = path;
    // Only the Network node is marked network among the special nodes; OnItemCollapsed keeps its
    // plus button for that reason.
    rec->network = which == ShellIconList::Special::Network;
    const QIcon icon = ShellIconList::Instance().SpecialIcon(which);
    // Special nodes always show a plus button, without a look.
    return AddNode(parent, std::move(rec), false, icon, icon, false);
}

// freezeRedraw false lets ExpandNode add drives without a freeze of its own.
void CTreeFileCtrl::AddDrives(QTreeWidgetItem* parent, bool freezeRedraw) {
    WaitCursor wait;
    Freeze freeze(this, freezeRedraw);
    // Read again so the drive list and PathIsDriveRoot match what is mounted now.
    volumes_ = MountedVolumes::Read(sources_.mountTable, sources_.sysRoot);
    for (const Volume& v : volumes_.All()) {
        if (!ShowsDrive(v.path))
            continue;
        auto rec = std::make_unique<FolderNode>();
        rec->path = rec->name = v.path;
        // The overlay needs both the option and a share on that path.
        const bool shared = sharedOverlay_ && PathIsShared(v.path);
        QIcon normal, open;
        PathIcons(v.path, &normal, &open);
        AddNode(parent, std::move(rec), shared, normal, open, true);
    }
}

// Removable and CD-ROM roots answer true without a read, so they always show a plus button.
bool CTreeFileCtrl::ProbeChildren(const std::string& path) {
    // Removable and CD-ROM media are not read for the look-ahead: they may be slow or
    // absent.
    return PathIsRemovableOrCdRom(path) || HasShownEntry(path, ShownEntries());
}

bool CTreeFileCtrl::MediaReady(const std::string& path) {
    if (!PathIsRemovableOrCdRom(path))
        return true;
    // Mounted media is ready when its root can be read.
    return ForEachEntry(path, [](const DirEntry&) { return false; });
}

// freezeRedraw is passed on to Freeze, so a caller can fill without switching redraw off.
void CTreeFileCtrl::FillFolder(const std::string& path, QTreeWidgetItem* node, bool freezeRedraw) {
    WaitCursor wait;
    Freeze freeze(this, freezeRedraw);
    // False means moving the selection off the children failed because the owner's handler deleted
    // node; node must not be touched after that.
    if (!DeleteChildren(node))
        return;

    auto entries = ListFolder(path, ShownEntries());
    ShellIconList& icons = ShellIconList::Instance();
    for (auto& rec : entries) {
        const std::string entryPath = rec->path;
        // Files never carry the shared overlay.
        const bool shared = !rec->file && sharedOverlay_ && PathIsShared(entryPath);
        QIcon normal, open;
        if (rec->file) {
            normal = open = icons.FileIcon(entryPath);
        } else if (PathIsDriveRoot(entryPath)) {
            PathIcons(entryPath, &normal, &open);
        } else {
            normal = icons.FolderIcon(false);
            open = icons.FolderIcon(true);
        }
        AddNode(node, std::move(rec), shared, normal, open, true);
    }
    // A folder found empty loses its plus button.
    if (entries.empty())
        node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void CTreeFileCtrl::FillNetworkNode(QTreeWidgetItem* node) {
    // Only FolderItems have a record; the record's netResource, null for the Network node itself,
    // is what Children is asked for.
    const FolderNode* parentRec = NodeOf(node);
    if (!parentRec)
        return;
    ShellIconList& icons = ShellIconList::Instance();
    // The mount table is read again at each fill.
    const NetworkMounts mounts = NetworkMounts::Read(sources_.mountTable);
    for (NetworkPlace& place : mounts.Children(parentRec->netResource.get())) {
        if (!ShowsNetworkEntry(place.resource))
            continue;
        auto rec = std::make_unique<FolderNode>();
        rec->name = std::move(place.name);
        rec->path = std::move(place.path);
        rec->network = true;
        QIcon normal, open;
        bool shared = false, probe = false;
        // Protocols and servers are not probed, so they keep a plus button; shares take their
        // icons from their path, so a share that is a mounted drive root shows a drive icon.
        switch (place.resource.displayType) {
            case NetDisplayType::Protocol:
                normal = open = icons.NetworkGroupIcon();
                break;
            case NetDisplayType::Server:
                normal = open = icons.ServerIcon();
                break;
            case NetDisplayType::Share:
                // Every share carries the overlay; its plus button needs a look.
                shared = sharedOverlay_;
                probe = true;
                PathIcons(rec->path, &normal, &open);
                break;
        }
        // Moved only after the switch has read displayType.
        rec->netResource = std::make_unique<NetResource>(std::move(place.resource));
        AddNode(node, std::move(rec), shared, normal, open, probe);
    }
}

// Fills node according to its kind: the Desktop node gets the top nodes, Computer the drives,
// Network and network resources that are not a local folder the network places, and any other node
// with a path its folder contents. Nodes with an empty path stay empty.
void CTreeFileCtrl::ExpandNode(QTreeWidgetItem* node) {
    const FolderNode* rec = NodeOf(node);
    if (!rec)
        return;
    if (node == topParent_ && topParent_ != invisibleRootItem()) {
        AddTopNodes();
        return;
    }
    if (node == computerNode_) {
        WaitCursor wait;
        AddDrives(node, false);
        return;
    }
    const std::string path = rec->path;
    // A share whose path is a readable folder is filled as a folder instead.
    if (node == networkNode_ || (rec->netResource && !PathIsFolder(path))) {
        WaitCursor wait;
        FillNetworkNode(node);
        // Nothing found: the node folds up again with its plus button, so that the
        // next expansion tries again.
        if (node->childCount() == 0)
            node->setExpanded(false);
        return;
    }
    if (path.empty())
        return;
    if (MediaReady(path)) {
        if (PathIsFolder(path)) {
            // A node that already has children is not filled twice.
            if (node->childCount() == 0)
                FillFolder(path, node, true);
        } else {
            // The path exists but is not a folder; it is removed after this signal is done, and
            // only if still gone then.
            RemoveVanishedLater(node, true);
        }
    } else if (node != topParent_) {
        WaitCursor wait;
        // Collapsing fires OnItemCollapsed, whose selection move may run the owner's handler and
        // delete node, hence the id check before touching it again.
        const uint64_t id = IdOf(node);
        node->setExpanded(false);
        if (!FindLive(id) || !DeleteChildren(node))
            return;
        // Media that is not ready leaves the node closed, empty and without a plus button.
        node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    }
}

// Only an unfilled node with a plus button is filled; a node that already has children just opens.
void CTreeFileCtrl::OnItemExpanded(QTreeWidgetItem* node) {
    if (quiet_)
        return;
    if (node->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator && node->childCount() == 0) {
        ExpandNode(node);
    }
}

void CTreeFileCtrl::OnItemCollapsed(QTreeWidgetItem* node) {
    if (quiet_)
        return;
    WaitCursor wait;
    // Collapse frees the children, so the next expansion reads the folder again; a node that had
    // children keeps its plus button, one that had none loses it.
    const bool hadChild = node->childCount() > 0;
    if (!DeleteChildren(node))
        return;
    const FolderNode* rec = NodeOf(node);
    // Network nodes other than shares are not probed when added, so they keep whatever plus button
    // they have; for the Network node with nothing found, the plus button stays and the next
    // expansion tries again.
    const bool keepIndicator =
        rec && rec->network &&
        !(rec->netResource && rec->netResource->displayType == NetDisplayType::Share);
    if (!keepIndicator) {
        node->setChildIndicatorPolicy(hadChild ? QTreeWidgetItem::ShowIndicator
                                               : QTreeWidgetItem::DontShowIndicatorWhenChildless);
    }
}

// Returns false only when the node was deleted while the selection moved to it; true on success or
// when there is nothing to delete.
bool CTreeFileCtrl::DeleteChildren(QTreeWidgetItem* node) {
    if (node->childCount() == 0)
        return true;
    // A selected descendant hands the selection to the node, as the collapse hides it.
    if (IsAncestorOf(node, currentItem()) && !SelectNode(node))
        return false;
    // Taking the children first detaches them before deletion; each FolderItem's destructor then
    // forgets its id, and the grandchildren go with their parents.
    const QList<QTreeWidgetItem*> children = node->takeChildren();
    qDeleteAll(children);
    return true;
}

// Ids are saved first because SelectNode may run the owner's handler, which can delete the node or
// its parent.
void CTreeFileCtrl::RemoveNode(QTreeWidgetItem* node) {
    const uint64_t id = IdOf(node);
    QTreeWidgetItem* parent = node->parent();
    const uint64_t parentId = IdOf(parent);
    QTreeWidgetItem* cur = currentItem();
    if (cur == node || IsAncestorOf(node, cur)) {
        // Top-level items have no parent, so the current item is cleared instead.
        if (parent) {
            SelectNode(parent);
        } else {
            setCurrentItem(nullptr);
        }
        if (!FindLive(id))
            return;
        if (parent && !FindLive(parentId))
            parent = nullptr;
    }
    delete node;
    // The parent loses its plus button only when no child is left.
    if (parent && parent->childCount() == 0) {
        parent->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    }
}

// folderRequired true, from ExpandNode, also removes a path that exists but is not a folder;
// false, from a selection, removes only a path that is gone.
void CTreeFileCtrl::RemoveVanishedLater(QTreeWidgetItem* node, bool folderRequired) {
    // Removed once the view has finished the signal that brought us here, if the path is
    // still gone then.
    const uint64_t id = IdOf(node);
    QMetaObject::invokeMethod(
        this,
        [this, id, folderRequired] {
            FolderItem* item = FindLive(id);
            if (!item)
                return;
            // Read directly, without the AddNode memo, at the time the queued call runs.
            const PathAttributes a = ReadPathAttributes(item->node().path);
            if (!a.exists || (folderRequired && !a.directory))
                RemoveNode(item);
        },
        Qt::QueuedConnection);
}

// ---- selection -------------------------------------------------------------------------

bool CTreeFileCtrl::SelectNode(QTreeWidgetItem* node) {
    // Ancestors are opened first so the node can be shown; they already have children, so
    // OnItemExpanded fills nothing for them.
    const uint64_t id = IdOf(node);
    for (QTreeWidgetItem* p = node->parent(); p; p = p->parent()) {
        if (!p->isExpanded())
            p->setExpanded(true);
    }
    // The owner's handler of SelChanged may run other work of the tree (a refresh asked
    // for meanwhile) and so delete the node.
    setCurrentItem(node);
    if (!FindLive(id))
        return false;
    // setCurrentItem may leave the item unselected; SelectedNode needs both.
    if (!node->isSelected())
        node->setSelected(true);
    scrollToItem(node);
    return true;
}

// Reports every change of current item, valid or not; a node whose path is gone stays current
// until the queued removal moves the selection to its parent.
void CTreeFileCtrl::OnCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
    if (quiet_)
        return;
    if (current) {
        const FolderNode* rec = NodeOf(current);
        const std::string path = NodePath(current);
        // Special nodes, network resources and drive roots count as valid without a look; any
        // other node needs its path to exist.
        const bool valid = current == topParent_ || current == documentsNode_ ||
                           current == networkNode_ || current == computerNode_ ||
                           (rec && rec->netResource) || PathIsDriveRoot(path) ||
                           ReadPathAttributes(path).exists;
        if (valid) {
            // historyStep_ is set by StepTo, so moving back or forward records nothing.
            if (!historyStep_)
                history_.Record(IdOf(previous));
            SelectionHook(path);
        } else {
            RemoveVanishedLater(current, false);
        }
    }
    emit SelChanged(SelectedFolderPath());
}

// Does nothing here.
void CTreeFileCtrl::SelectionHook(const std::string&) {}

// An unfilled node with a plus button is filled by ExpandNode without opening on screen; any other
// node is opened, and OnItemExpanded leaves it alone because it has children or no plus button.
// The result tells whether the node still exists.
bool CTreeFileCtrl::ExpandOrFill(QTreeWidgetItem* node) {
    const uint64_t id = IdOf(node);
    if (node->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator && node->childCount() == 0) {
        ExpandNode(node);  // filled without being expanded on screen
    } else {
        node->setExpanded(true);
    }
    return FindLive(id) != nullptr;
}

// Gives the resolver id, name and path of each FolderItem child; null gives an empty list.
std::vector<PathResolver::Child> CTreeFileCtrl::ChildrenOf(const QTreeWidgetItem* node) const {
    std::vector<PathResolver::Child> children;
    if (!node)
        return children;
    children.reserve(static_cast<size_t>(node->childCount()));
    for (int i = 0; i < node->childCount(); ++i) {
        const QTreeWidgetItem* child = node->child(i);
        if (const FolderNode* rec = NodeOf(child))
            children.push_back({IdOf(child), rec->name, rec->path});
    }
    return children;
}

QTreeWidgetItem* CTreeFileCtrl::FindChild(QTreeWidgetItem* parent, const std::string& name) const {
    // FindLive turns an id with no live node into null.
    return FindLive(PathResolver::Match(ChildrenOf(parent), name));
}

// The tree as the path resolver sees it: nodes by id, so that a node deleted by the
// owner's work during a selection or a fill is simply not found.
class CTreeFileCtrl::ResolverTree : public PathResolver::Tree {
public:
    explicit ResolverTree(CTreeFileCtrl* tree) : tree_(tree) {}

    // Each call looks the node up by id, so an id whose node was deleted by an earlier step gives
    // false or an empty list.
    bool Open(PathResolver::NodeId id) override {
        FolderItem* node = tree_->FindLive(id);
        return node && tree_->ExpandOrFill(node);
    }
    std::vector<PathResolver::Child> Children(PathResolver::NodeId id) const override {
        return tree_->ChildrenOf(tree_->FindLive(id));
    }
    bool Select(PathResolver::NodeId id) override {
        FolderItem* node = tree_->FindLive(id);
        return node && tree_->SelectNode(node);
    }

private:
    CTreeFileCtrl* tree_;
};

// Returns the node found for path, or null when none is found or it was deleted while being
// opened.
QTreeWidgetItem* CTreeFileCtrl::SelectPath(const std::string& path, bool expand) {
    Freeze freeze(this);
    PathResolver::Starts starts;
    // The Network node is a start only while shown; an absent start has id 0.
    starts.network = networkVisible_ ? IdOf(networkNode_) : 0;
    starts.documents = IdOf(documentsNode_);
    starts.documentsPath = NodePath(documentsNode_);
    starts.computer = IdOf(computerNode_);
    ResolverTree tree(this);
    const uint64_t found = PathResolver::Resolve(tree, starts, path);
    FolderItem* node = FindLive(found);
    if (node && expand) {
        if (!ExpandOrFill(node))
            return nullptr;
        // ExpandOrFill may have filled the node without opening it; this opens it on screen.
        node->setExpanded(true);
    }
    return node;
}

// ---- commands --------------------------------------------------------------------------

void CTreeFileCtrl::PostCommand(int command) {
    // The command runs after the current event has returned, so a Rebuild or a selection change
    // does not delete items while the view is still handling that event.
    QMetaObject::invokeMethod(
        this, [this, command] { OnCommand(command); }, Qt::QueuedConnection);
}

void CTreeFileCtrl::OnCommand(int command) {
    switch (command) {
        case kCmdProperties:
            // Needs both the permission and a selected node; the path is passed as a QString.
            if (propertiesAllowed_ && SelectedNode()) {
                emit PropertiesRequested(Label(SelectedFolderPath()));
            }
            break;
        // Both are accepted as keys, so they are consumed, but do nothing.
        case kCmdRename:  // label editing is never offered
        case kCmdDelete:  // deleting folders is never offered
            break;
        case kCmdOpen:
            OpenNode();
            break;
        case kCmdRebuild:
            Rebuild();
            break;
        case kCmdGoUp:
            GoUp();
            break;
        case kCmdGoBack:
            GoBack();
            break;
        case kCmdGoForward:
            GoForward();
            break;
        default:
            break;
    }
}

// Opens the selected node's path with the desktop's handler for local files, if opening is
// allowed.
void CTreeFileCtrl::OpenNode() {
    if (!openAllowed_)
        return;
    const QTreeWidgetItem* node = SelectedNode();
    if (!node)
        return;
    const std::string path = NodePath(node);
    if (path.empty())
        return;  // desktop, computer, network: nothing to open
    QDesktopServices::openUrl(QUrl::fromLocalFile(Label(path)));
}

void CTreeFileCtrl::GoUp() {
    // Top-level nodes have no parent, so GoUp does nothing on them.
    QTreeWidgetItem* node = SelectedNode();
    if (node && node->parent())
        SelectNode(node->parent());
}

void CTreeFileCtrl::GoBack() {
    // The history gets the current id and a test for live ids; StepTo ignores any id with no live
    // node.
    StepTo(history_.StepBack(IdOf(SelectedNode()),
                             [this](uint64_t id) { return FindLive(id) != nullptr; }));
}

void CTreeFileCtrl::GoForward() {
    StepTo(history_.StepForward(IdOf(SelectedNode()),
                                [this](uint64_t id) { return FindLive(id) != nullptr; }));
}

void CTreeFileCtrl::StepTo(uint64_t id) {
    FolderItem* target = FindLive(id);
    if (!target)
        return;
    // Set around SelectNode so that OnCurrentItemChanged does not record the step as new history.
    historyStep_ = true;
    SelectNode(target);
    historyStep_ = false;
}

// ---- keyboard and mouse ----------------------------------------------------------------

int CTreeFileCtrl::CommandForKey(const QKeyEvent& key) {
    // Only these four modifiers count; Enter on the keypad carries the keypad modifier, which is
    // masked out here, so it still gives kCmdOpen. -1 means no command.
    const Qt::KeyboardModifiers mods = key.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                                          Qt::AltModifier | Qt::MetaModifier);
    switch (key.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (mods == Qt::AltModifier)
                return kCmdProperties;
            return mods == Qt::NoModifier ? kCmdOpen : -1;
        case Qt::Key_F2:
            return mods == Qt::NoModifier ? kCmdRename : -1;
        case Qt::Key_Delete:
            return mods == Qt::NoModifier ? kCmdDelete : -1;
        case Qt::Key_F5:
            return mods == Qt::NoModifier ? kCmdRebuild : -1;
        case Qt::Key_Backspace:
            return mods == Qt::NoModifier ? kCmdGoUp : -1;
        case Qt::Key_Left:
            return mods == Qt::AltModifier ? kCmdGoBack : -1;
        case Qt::Key_Right:
            return mods == Qt::AltModifier ? kCmdGoForward : -1;
        default:
            return -1;
    }
}

// The menu key or Shift+F10, the keyboard ways to ask for a context menu.
static bool IsContextMenuKey(const QKeyEvent& key) {
    return key.key() == Qt::Key_Menu ||
           (key.key() == Qt::Key_F10 && (key.modifiers() & Qt::ShiftModifier));
}

bool CTreeFileCtrl::event(QEvent* e) {
    // Our keys are ours even where the window has shortcuts on them.
    if (e->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(e);
        // Accepting ShortcutOverride makes Qt deliver the key as a key press to this widget
        // instead of firing a window shortcut.
        if (CommandForKey(*key) >= 0 || IsContextMenuKey(*key)) {
            e->accept();
            return true;
        }
    }
    return QTreeWidget::event(e);
}

void CTreeFileCtrl::keyPressEvent(QKeyEvent* e) {
    const int command = CommandForKey(*e);
    if (command < 0) {
        // Context menu keys are swallowed, since the tree shows no context menu.
        if (IsContextMenuKey(*e)) {
            e->accept();
            return;
        }
        QTreeWidget::keyPressEvent(e);
        return;
    }
    // Consumed here, so that Enter never reaches the dialog's default button.
    e->accept();
    // Go up runs at once; every other command is posted.
    if (command == kCmdGoUp) {
        GoUp();
    } else {
        PostCommand(command);
    }
}

void CTreeFileCtrl::mousePressEvent(QMouseEvent* e) {
    // A right click selects the node under the cursor, or clears the selection on empty space, and
    // is not passed to the base handler.
    if (e->button() == Qt::RightButton) {
        QTreeWidgetItem* node = itemAt(e->position().toPoint());
        if (node) {
            SelectNode(node);
        } else {
            setCurrentItem(nullptr);
            clearSelection();
        }
        e->accept();
        return;
    }
    QTreeWidget::mousePressEvent(e);
}

void CTreeFileCtrl::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        QTreeWidgetItem* node = itemAt(e->position().toPoint());
        // Only a double-click on the selected node without a plus button opens it; nodes with one
        // are left to the base, which expands them on double-click.
        if (node && node == SelectedNode() && !HasChildrenIndicator(node))
            PostCommand(kCmdOpen);
    }
    QTreeWidget::mouseDoubleClickEvent(e);
}

void CTreeFileCtrl::contextMenuEvent(QContextMenuEvent* e) {
    // Accepted without showing any menu.
    e->accept();
}

QItemSelectionModel::SelectionFlags CTreeFileCtrl::selectionCommand(const QModelIndex& index,
                                                                    const QEvent* event) const {
    // Whenever the base would deselect or toggle a valid row, the row is selected instead, so the
    // selection cannot be emptied by clicking.
    QItemSelectionModel::SelectionFlags flags = QTreeWidget::selectionCommand(index, event);
    // A click on the selected node never deselects it.
    if (index.isValid() &&
        (flags & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle))) {
        return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    }
    return flags;
}

}  // namespace pulsegrid
