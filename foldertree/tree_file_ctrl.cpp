#include "foldertree/tree_file_ctrl.h"

#include "foldertree/shell_icon_list.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <map>

namespace pulsegrid {

namespace {

constexpr int kFolderItemType = QTreeWidgetItem::UserType + 1;

std::string StripTrailingSlashes(std::string p) {
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

std::string CollapseSlashes(const std::string& p) {
    std::string out;
    for (char c : p) {
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out.push_back(c);
    }
    return out;
}

bool IsAncestorOf(const QTreeWidgetItem* ancestor, const QTreeWidgetItem* node) {
    for (const QTreeWidgetItem* p = node ? node->parent() : nullptr; p; p = p->parent()) {
        if (p == ancestor)
            return true;
    }
    return false;
}

QString Label(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

}  // namespace

// A node of the tree. It owns its FolderNode record, which therefore goes with it
// whatever removes the node, and draws its open icon while selected and its text in the
// compressed or encrypted colour.
class FolderItem : public QTreeWidgetItem {
public:
    FolderItem(CTreeFileCtrl* tree, std::unique_ptr<FolderNode> node, QIcon normal, QIcon open)
        : QTreeWidgetItem(kFolderItemType),
          tree_(tree),
          node_(std::move(node)),
          normal_(std::move(normal)),
          open_(std::move(open)) {
        tree_->Register(this);
    }
    ~FolderItem() override { tree_->Forget(this); }

    QVariant data(int column, int role) const override {
        if (column == 0 && role == Qt::DecorationRole)
            return isSelected() ? open_ : normal_;
        if (column == 0 && role == Qt::ForegroundRole && tree_->isVisible() && !isSelected()) {
            if (compressed && tree_->colourCompressed)
                return QBrush(tree_->compressedColour);
            if (encrypted && tree_->colourEncrypted)
                return QBrush(tree_->encryptedColour);
        }
        return QTreeWidgetItem::data(column, role);
    }

    const FolderNode& node() const { return *node_; }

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

class CTreeFileCtrl::WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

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
    pal.setBrush(QPalette::Inactive, QPalette::Highlight,
                 pal.brush(QPalette::Active, QPalette::Highlight));
    pal.setBrush(QPalette::Inactive, QPalette::HighlightedText,
                 pal.brush(QPalette::Active, QPalette::HighlightedText));
    setPalette(pal);

    connect(this, &QTreeWidget::currentItemChanged, this, &CTreeFileCtrl::OnCurrentItemChanged);
    connect(this, &QTreeWidget::itemExpanded, this, &CTreeFileCtrl::OnItemExpanded);
    connect(this, &QTreeWidget::itemCollapsed, this, &CTreeFileCtrl::OnItemCollapsed);
}

CTreeFileCtrl::~CTreeFileCtrl() {
    // The nodes go while this object can still take note of each record's end.
    quiet_ = true;
    clear();
    topParent_ = invisibleRootItem();
    documentsNode_ = computerNode_ = networkNode_ = nullptr;
}

// ---- options ---------------------------------------------------------------------------

void CTreeFileCtrl::SetFilesVisible(bool on) {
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

void CTreeFileCtrl::AttachShellIcons() {
    const int size = ShellIconList::Instance().SmallIconSize();
    setIconSize(QSize(size, size));
    Rebuild();
}

// ---- records ---------------------------------------------------------------------------

void CTreeFileCtrl::Register(FolderItem* item) {
    item->id = nextId_++;
    live_.emplace(item->id, item);
}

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

FolderItem* CTreeFileCtrl::FindLive(uint64_t id) const {
    auto it = live_.find(id);
    return it == live_.end() ? nullptr : it->second;
}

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

QTreeWidgetItem* CTreeFileCtrl::SelectedNode() const {
    QTreeWidgetItem* cur = currentItem();
    return cur && cur->isSelected() ? cur : nullptr;
}

std::string CTreeFileCtrl::SelectedFolderPath() const {
    return NodePath(SelectedNode());
}

bool CTreeFileCtrl::HasChildrenIndicator(const QTreeWidgetItem* node) {
    return node && (node->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator ||
                    node->childCount() > 0);
}

bool CTreeFileCtrl::NodeIsShared(const QTreeWidgetItem* node) const {
    return node && node->type() == kFolderItemType && static_cast<const FolderItem*>(node)->shared;
}

QTreeWidgetItem* CTreeFileCtrl::AddNode(QTreeWidgetItem* parent, std::unique_ptr<FolderNode> node,
                                        bool shared, const QIcon& normalIcon, const QIcon& openIcon,
                                        bool probe) {
    if (!parent)
        parent = invisibleRootItem();
    // The path tests below share one look at the file system.
    memoActive_ = true;
    memoPath_.clear();
    struct MemoEnd {
        bool& active;
        ~MemoEnd() { active = false; }
    } memoEnd{memoActive_};
    const std::string path = node->path;
    QString label = Label(node->name);
    if (driveLabelsFromShell_ && !node->netResource && PathIsDriveRoot(path))
        label = DriveLabel(path);
    const bool children = probe ? ProbeChildren(path) : true;

    ShellIconList& icons = ShellIconList::Instance();
    auto* item = new FolderItem(this, std::move(node),
                                shared ? icons.WithSharedOverlay(normalIcon) : normalIcon,
                                shared ? icons.WithSharedOverlay(openIcon) : openIcon);
    item->shared = shared;
    item->compressed = PathIsCompressed(path);
    item->encrypted = !item->compressed && PathIsEncrypted(path);
    item->setText(0, label);
    item->setChildIndicatorPolicy(children ? QTreeWidgetItem::ShowIndicator
                                           : QTreeWidgetItem::DontShowIndicatorWhenChildless);
    parent->addChild(item);
    return item;
}

// ---- path tests ------------------------------------------------------------------------

PathAttributes CTreeFileCtrl::AttributesOf(const std::string& path) const {
    if (!memoActive_)
        return ReadPathAttributes(path);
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

bool CTreeFileCtrl::PathIsFile(const std::string& path) const {
    const PathAttributes a = AttributesOf(path);
    return a.exists && !a.directory;
}

bool CTreeFileCtrl::PathIsDriveRoot(const std::string& path) const {
    return DriveAt(path) != nullptr;
}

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
    const Drive* d = DriveAt(path);
    return d && (d->type == DriveType::Removable || d->type == DriveType::CdRom);
}

bool CTreeFileCtrl::ShowsFolderEntry(const DirEntry& entry) const {
    return entry.directory && !entry.name.empty() && entry.name[0] != '.';
}

bool CTreeFileCtrl::ShowsFileEntry(const DirEntry& entry) const {
    return filesVisible_ && !entry.directory && !entry.name.empty() && entry.name[0] != '.';
}

bool CTreeFileCtrl::ShowsDrive(const std::string&) const {
    return true;
}

bool CTreeFileCtrl::ShowsNetworkEntry(const NetResource&) const {
    return true;
}

// ---- drives and icons ------------------------------------------------------------------

std::vector<CTreeFileCtrl::Drive> CTreeFileCtrl::ReadDrives() const {
    std::map<std::string, DriveType> byPath;  // path order; a later mount hides an earlier
    byPath["/"] = DriveType::Fixed;
    for (const MountEntry& e : ReadMountTable(sources_.mountTable)) {
        const std::string mp = StripTrailingSlashes(e.mountPoint);
        if (mp.empty() || mp[0] != '/')
            continue;
        if (mp != "/" && IsPseudoFileSystem(e.fsType))
            continue;
        DriveType type = DriveTypeOf(e, sources_.sysRoot);
        // Single files bind-mounted into containers are no volumes. Removable, CD-ROM
        // and network volumes are not looked at: their media may be slow or absent, a
        // server may not answer, and they are never bind mounts of single files.
        if (type != DriveType::Removable && type != DriveType::CdRom && type != DriveType::Remote) {
            const PathAttributes a = ReadPathAttributes(mp);
            if (a.exists && !a.directory)
                continue;
        }
        if (mp == "/" && type == DriveType::Unknown)
            type = DriveType::Fixed;
        byPath[mp] = type;
    }
    std::vector<Drive> drives;
    for (const auto& [path, type] : byPath)
        drives.push_back({path, type});
    return drives;
}

const CTreeFileCtrl::Drive* CTreeFileCtrl::DriveAt(const std::string& path) const {
    for (const Drive& d : drives_) {
        if (d.path == path)
            return &d;
    }
    return nullptr;
}

QString CTreeFileCtrl::DriveLabel(const std::string& path) const {
    if (path == "/")
        return QStringLiteral("/");
    const size_t slash = path.find_last_of('/');
    return QStringLiteral("%1 (%2)").arg(Label(path.substr(slash + 1)), Label(path));
}

void CTreeFileCtrl::PathIcons(const std::string& path, QIcon* normal, QIcon* open) const {
    ShellIconList& icons = ShellIconList::Instance();
    if (const Drive* d = DriveAt(path)) {
        *normal = *open = icons.DriveIcon(d->type);
    } else if (PathIsFolder(path)) {
        *normal = icons.FolderIcon(false);
        *open = icons.FolderIcon(true);
    } else {
        *normal = *open = icons.FileIcon(path);
    }
}

std::string CTreeFileCtrl::UserDocumentsPath() const {
    if (!sources_.documentsPath.empty())
        return StripTrailingSlashes(sources_.documentsPath);
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return StripTrailingSlashes(QDir::cleanPath(docs).toStdString());
}

// ---- filling ---------------------------------------------------------------------------

void CTreeFileCtrl::Rebuild() {
    WaitCursor wait;
    Freeze freeze(this);

    QTreeWidgetItem* selected = SelectedNode();
    const bool hadSelection = selected != nullptr;
    const std::string path = NodePath(selected);
    const bool expanded = selected && selected->isExpanded();

    shares_->Enumerate();
    drives_ = ReadDrives();

    quiet_ = true;
    clear();
    quiet_ = false;
    topParent_ = invisibleRootItem();
    documentsNode_ = computerNode_ = networkNode_ = nullptr;

    if (desktopVisible_) {
        auto rec = std::make_unique<FolderNode>();
        rec->name = "Desktop";
        const QIcon icon = ShellIconList::Instance().SpecialIcon(ShellIconList::Special::Desktop);
        topParent_ = AddNode(invisibleRootItem(), std::move(rec), false, icon, icon, false);
    }
    AddTopNodes();

    if (!path.empty())
        SelectPath(path, expanded);
    // The owner must learn that the old selection is gone when it cannot be restored.
    if (hadSelection && !SelectedNode())
        emit SelChanged(SelectedFolderPath());
}

void CTreeFileCtrl::AddTopNodes() {
    ShellIconList& icons = ShellIconList::Instance();
    if (documentsVisible_) {
        auto rec = std::make_unique<FolderNode>();
        rec->name = "Documents";
        rec->path = UserDocumentsPath();
        documentsPath_ = rec->path;
        const QIcon icon = icons.SpecialIcon(ShellIconList::Special::Documents);
        documentsNode_ = AddNode(topParent_, std::move(rec), false, icon, icon, false);
    }
    {
        auto rec = std::make_unique<FolderNode>();
        rec->name = "Computer";
        const QIcon icon = icons.SpecialIcon(ShellIconList::Special::Computer);
        computerNode_ = AddNode(topParent_, std::move(rec), false, icon, icon, false);
    }
    if (networkVisible_) {
        auto rec = std::make_unique<FolderNode>();
        rec->name = "Network";
        rec->network = true;
        const QIcon icon = icons.SpecialIcon(ShellIconList::Special::Network);
        networkNode_ = AddNode(topParent_, std::move(rec), false, icon, icon, false);
    }
}

void CTreeFileCtrl::AddDrives(QTreeWidgetItem* parent, bool freezeRedraw) {
    WaitCursor wait;
    Freeze freeze(this, freezeRedraw);
    drives_ = ReadDrives();
    const std::vector<Drive> drives = drives_;
    for (const Drive& d : drives) {
        if (!ShowsDrive(d.path))
            continue;
        auto rec = std::make_unique<FolderNode>();
        rec->path = rec->name = d.path;
        const bool shared = sharedOverlay_ && PathIsShared(d.path);
        QIcon normal, open;
        PathIcons(d.path, &normal, &open);
        AddNode(parent, std::move(rec), shared, normal, open, true);
    }
}

bool CTreeFileCtrl::ProbeChildren(const std::string& path) {
    if (PathIsRemovableOrCdRom(path))
        return true;
    bool found = false;
    ForEachEntry(path, [&](const DirEntry& e) {
        found = ShowsFolderEntry(e);
        return !found;
    });
    if (!found && filesVisible_) {
        ForEachEntry(path, [&](const DirEntry& e) {
            found = ShowsFileEntry(e);
            return !found;
        });
    }
    return found;
}

bool CTreeFileCtrl::MediaReady(const std::string& path) {
    if (!PathIsRemovableOrCdRom(path))
        return true;
    // Mounted media is ready when its root can be read.
    return ForEachEntry(path, [](const DirEntry&) { return false; });
}

void CTreeFileCtrl::FillFolder(const std::string& path, QTreeWidgetItem* node, bool freezeRedraw) {
    WaitCursor wait;
    Freeze freeze(this, freezeRedraw);
    if (!DeleteChildren(node))
        return;

    std::vector<std::unique_ptr<FolderNode>> entries;
    ForEachEntry(path, [&](const DirEntry& e) {
        if (ShowsFolderEntry(e) || ShowsFileEntry(e)) {
            auto rec = std::make_unique<FolderNode>();
            rec->path = JoinPath(path, e.name);
            rec->name = e.name;
            rec->file = !e.directory;
            entries.push_back(std::move(rec));
        }
        return true;
    });
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        if (a->file != b->file)
            return !a->file;
        const int c = CompareTextIgnoringCase(a->name, b->name);
        return c != 0 ? c < 0 : a->name < b->name;
    });
    for (auto& rec : entries) {
        const std::string entryPath = rec->path;
        const bool shared = !rec->file && sharedOverlay_ && PathIsShared(entryPath);
        QIcon normal, open;
        if (rec->file) {
            normal = open = ShellIconList::Instance().FileIcon(entryPath);
        } else if (PathIsDriveRoot(entryPath)) {
            PathIcons(entryPath, &normal, &open);
        } else {
            normal = ShellIconList::Instance().FolderIcon(false);
            open = ShellIconList::Instance().FolderIcon(true);
        }
        AddNode(node, std::move(rec), shared, normal, open, true);
    }
    if (entries.empty())
        node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void CTreeFileCtrl::FillNetworkNode(QTreeWidgetItem* node) {
    const FolderNode* parentRec = NodeOf(node);
    if (!parentRec)
        return;
    const NetResource* container = parentRec->netResource.get();
    ShellIconList& icons = ShellIconList::Instance();

    std::vector<std::pair<NetworkSource, std::string>> sources;  // source, mount point
    for (const MountEntry& e : ReadMountTable(sources_.mountTable)) {
        NetworkSource src;
        if (ParseNetworkSource(e, &src))
            sources.emplace_back(src, StripTrailingSlashes(e.mountPoint));
    }

    std::vector<std::string> seen;
    auto firstTime = [&](const std::string& key) {
        if (std::find(seen.begin(), seen.end(), key) != seen.end())
            return false;
        seen.push_back(key);
        return true;
    };

    for (const auto& [src, mountPoint] : sources) {
        auto res = std::make_unique<NetResource>();
        res->scope = kNetScopeGlobal;
        res->provider = src.protocol;
        auto rec = std::make_unique<FolderNode>();
        rec->network = true;
        QIcon normal, open;
        bool shared = false, probe = false;

        if (!container) {  // the network node: one node per protocol
            if (!firstTime(src.protocol))
                continue;
            res->displayType = kNetDisplayNetwork;
            res->usage = kNetUsageContainer;
            rec->name = src.protocol;
            normal = open = icons.NetworkGroupIcon();
        } else if (container->displayType == kNetDisplayNetwork) {  // a protocol: its servers
            if (src.protocol != container->provider || !firstTime(src.server))
                continue;
            res->displayType = kNetDisplayServer;
            res->usage = kNetUsageContainer;
            res->remoteName = "//" + src.server;
            rec->name = src.server;
            normal = open = icons.ServerIcon();
        } else if (container->displayType == kNetDisplayServer) {  // a server: its shares
            if (src.protocol != container->provider || "//" + src.server != container->remoteName) {
                continue;
            }
            res->displayType = kNetDisplayShare;
            res->usage = kNetUsageConnectable;
            res->remoteName = src.remoteName;
            res->localName = mountPoint;
            rec->name = src.share;
            rec->path = mountPoint;
            shared = sharedOverlay_;
            probe = true;
            PathIcons(mountPoint, &normal, &open);
        } else {
            continue;
        }
        if (!ShowsNetworkEntry(*res))
            continue;
        rec->netResource = std::move(res);
        AddNode(node, std::move(rec), shared, normal, open, probe);
    }
}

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
            if (node->childCount() == 0)
                FillFolder(path, node, true);
        } else {
            RemoveVanishedLater(node, true);
        }
    } else if (node != topParent_) {
        WaitCursor wait;
        const uint64_t id = IdOf(node);
        node->setExpanded(false);
        if (!FindLive(id) || !DeleteChildren(node))
            return;
        node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    }
}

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
    const bool hadChild = node->childCount() > 0;
    if (!DeleteChildren(node))
        return;
    const FolderNode* rec = NodeOf(node);
    const bool keepIndicator =
        rec && rec->network &&
        !(rec->netResource && rec->netResource->displayType == kNetDisplayShare);
    if (!keepIndicator) {
        node->setChildIndicatorPolicy(hadChild ? QTreeWidgetItem::ShowIndicator
                                               : QTreeWidgetItem::DontShowIndicatorWhenChildless);
    }
}

bool CTreeFileCtrl::DeleteChildren(QTreeWidgetItem* node) {
    if (node->childCount() == 0)
        return true;
    // A selected descendant hands the selection to the node, as the collapse hides it.
    if (IsAncestorOf(node, currentItem()) && !SelectNode(node))
        return false;
    const QList<QTreeWidgetItem*> children = node->takeChildren();
    qDeleteAll(children);
    return true;
}

void CTreeFileCtrl::RemoveNode(QTreeWidgetItem* node) {
    const uint64_t id = IdOf(node);
    QTreeWidgetItem* parent = node->parent();
    const uint64_t parentId = IdOf(parent);
    QTreeWidgetItem* cur = currentItem();
    if (cur == node || IsAncestorOf(node, cur)) {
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
            const PathAttributes a = ReadPathAttributes(item->node().path);
            if (!a.exists || (folderRequired && !a.directory))
                RemoveNode(item);
        },
        Qt::QueuedConnection);
}

// ---- selection -------------------------------------------------------------------------

bool CTreeFileCtrl::SelectNode(QTreeWidgetItem* node) {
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
    if (!node->isSelected())
        node->setSelected(true);
    scrollToItem(node);
    return true;
}

void CTreeFileCtrl::OnCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
    if (quiet_)
        return;
    if (current) {
        const FolderNode* rec = NodeOf(current);
        const std::string path = NodePath(current);
        const bool valid = current == topParent_ || current == documentsNode_ ||
                           current == networkNode_ || current == computerNode_ ||
                           (rec && rec->netResource) || PathIsDriveRoot(path) ||
                           ReadPathAttributes(path).exists;
        if (valid) {
            if (previous && !historyStep_ && IdOf(previous) != 0) {
                if (back_.size() > static_cast<size_t>(historyLimit_))
                    back_.pop_front();
                back_.push_back(IdOf(previous));
            }
            SelectionHook(path);
        } else {
            RemoveVanishedLater(current, false);
        }
    }
    emit SelChanged(SelectedFolderPath());
}

void CTreeFileCtrl::SelectionHook(const std::string&) {}

void CTreeFileCtrl::ExpandOrFill(QTreeWidgetItem* node) {
    if (node->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator && node->childCount() == 0) {
        ExpandNode(node);
    } else {
        node->setExpanded(true);
    }
}

QTreeWidgetItem* CTreeFileCtrl::FindChild(QTreeWidgetItem* parent, const std::string& name) const {
    if (!parent)
        return nullptr;
    QTreeWidgetItem* loose = nullptr;
    for (int i = 0; i < parent->childCount(); ++i) {
        QTreeWidgetItem* child = parent->child(i);
        const FolderNode* rec = NodeOf(child);
        if (!rec)
            continue;
        if (rec->name == name)
            return child;
        if (!loose && SameTextIgnoringCase(rec->name, name))
            loose = child;
    }
    return loose;
}

QTreeWidgetItem* CTreeFileCtrl::SelectPath(const std::string& rawPath, bool expand) {
    if (rawPath.empty())
        return nullptr;
    const std::string path = StripTrailingSlashes(CollapseSlashes(rawPath));
    const bool unc = rawPath.size() > 2 && rawPath.compare(0, 2, "//") == 0;
    Freeze freeze(this);

    QTreeWidgetItem* current = nullptr;
    std::string remainder;
    if (networkVisible_ && networkNode_ && unc) {
        // "//server/share/...": the server among the protocols' servers.
        ExpandOrFill(networkNode_);
        const size_t start = rawPath.find_first_not_of('/');
        if (start == std::string::npos)
            return nullptr;
        const std::string rest = rawPath.substr(start);
        const size_t slash = rest.find('/');
        const std::string server = rest.substr(0, slash);
        for (int i = 0; networkNode_ && i < networkNode_->childCount() && !current; ++i) {
            QTreeWidgetItem* protocol = networkNode_->child(i);
            ExpandOrFill(protocol);
            current = FindChild(protocol, server);
        }
        if (!current || !SelectNode(current))
            return nullptr;
        remainder = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
        if (!remainder.empty())
            ExpandOrFill(current);
        while (!remainder.empty() && remainder.back() == '/')
            remainder.pop_back();
    } else if (documentsNode_ && !documentsPath_.empty() &&
               PathHasPrefix(path, documentsPath_, true)) {
        ExpandOrFill(documentsNode_);
        current = documentsNode_;
        remainder = path.size() > documentsPath_.size() ? path.substr(documentsPath_.size() + 1)
                                                        : std::string();
    } else if (computerNode_) {
        ExpandOrFill(computerNode_);
        // The drive is the deepest mounted volume holding the path.
        QTreeWidgetItem* drive = nullptr;
        size_t best = 0;
        for (int i = 0; i < computerNode_->childCount(); ++i) {
            QTreeWidgetItem* child = computerNode_->child(i);
            const std::string dp = NodePath(child);
            if (PathHasPrefix(path, dp, false) && dp.size() >= best) {
                drive = child;
                best = dp.size();
            }
        }
        if (!drive)
            return nullptr;
        current = drive;
        if (!SelectNode(drive))
            return nullptr;
        const std::string dp = NodePath(drive);
        remainder =
            path.size() > dp.size() ? path.substr(dp == "/" ? 1 : dp.size() + 1) : std::string();
        if (!remainder.empty())
            ExpandOrFill(drive);
    }
    if (!current)
        return nullptr;

    size_t slash;
    while ((slash = remainder.find('/')) != std::string::npos) {
        QTreeWidgetItem* child = FindChild(current, remainder.substr(0, slash));
        if (!child || !SelectNode(child))
            return nullptr;
        const uint64_t id = IdOf(child);
        ExpandOrFill(child);
        if (!FindLive(id))
            return nullptr;
        current = child;
        remainder = remainder.substr(slash + 1);
    }
    if (!remainder.empty()) {
        QTreeWidgetItem* child = FindChild(current, remainder);
        if (!child)
            return nullptr;
        current = child;
    }
    // The path may name the start node itself (the documents folder, a drive).
    if (!SelectNode(current))
        return nullptr;
    if (expand) {
        ExpandOrFill(current);
        current->setExpanded(true);
    }
    return current;
}

// ---- commands --------------------------------------------------------------------------

void CTreeFileCtrl::PostCommand(int command) {
    QMetaObject::invokeMethod(
        this, [this, command] { OnCommand(command); }, Qt::QueuedConnection);
}

void CTreeFileCtrl::OnCommand(int command) {
    switch (command) {
        case kCmdProperties:
            if (propertiesAllowed && SelectedNode()) {
                emit PropertiesRequested(Label(SelectedFolderPath()));
            }
            break;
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

void CTreeFileCtrl::OpenNode() {
    if (!openAllowed)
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
    QTreeWidgetItem* node = SelectedNode();
    if (node && node->parent())
        SelectNode(node->parent());
}

void CTreeFileCtrl::GoBack() {
    const uint64_t noted = IdOf(SelectedNode());
    FolderItem* target = nullptr;
    while (!target && !back_.empty()) {
        target = FindLive(back_.back());
        back_.pop_back();
    }
    if (!target)
        return;
    historyStep_ = true;
    SelectNode(target);
    historyStep_ = false;
    if (noted)
        forward_.push_back(noted);
}

void CTreeFileCtrl::GoForward() {
    const uint64_t noted = IdOf(SelectedNode());
    FolderItem* target = nullptr;
    while (!target && !forward_.empty()) {
        target = FindLive(forward_.back());
        forward_.pop_back();
    }
    if (!target)
        return;
    historyStep_ = true;
    SelectNode(target);
    historyStep_ = false;
    if (noted)
        back_.push_back(noted);
}

// ---- keyboard and mouse ----------------------------------------------------------------

int CTreeFileCtrl::CommandForKey(const QKeyEvent& key) {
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

static bool IsContextMenuKey(const QKeyEvent& key) {
    return key.key() == Qt::Key_Menu ||
           (key.key() == Qt::Key_F10 && (key.modifiers() & Qt::ShiftModifier));
}

bool CTreeFileCtrl::event(QEvent* e) {
    // Our keys are ours even where the window has shortcuts on them.
    if (e->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(e);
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
        if (IsContextMenuKey(*e)) {
            e->accept();
            return;
        }
        QTreeWidget::keyPressEvent(e);
        return;
    }
    // Consumed here, so that Enter never reaches the dialog's default button.
    e->accept();
    if (command == kCmdGoUp) {
        GoUp();
    } else {
        PostCommand(command);
    }
}

void CTreeFileCtrl::mousePressEvent(QMouseEvent* e) {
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
        if (node && node == SelectedNode() && !HasChildrenIndicator(node))
            PostCommand(kCmdOpen);
    }
    QTreeWidget::mouseDoubleClickEvent(e);
}

void CTreeFileCtrl::contextMenuEvent(QContextMenuEvent* e) {
    e->accept();
}

QItemSelectionModel::SelectionFlags CTreeFileCtrl::selectionCommand(const QModelIndex& index,
                                                                    const QEvent* event) const {
    QItemSelectionModel::SelectionFlags flags = QTreeWidget::selectionCommand(index, event);
    // A click on the selected node never deselects it.
    if (index.isValid() &&
        (flags & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle))) {
        return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    }
    return flags;
}

}  // namespace pulsegrid
