// The folder tree's Qt-free model: volumes, network mounts, folder listings, path
// resolution over a tree of node ids, and the navigation history.
#include "foldertree/folder_listing.h"
#include "foldertree/mounted_volumes.h"
#include "foldertree/navigation_history.h"
#include "foldertree/network_mounts.h"
#include "foldertree/path_resolver.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

namespace pulsegrid {
namespace {

namespace fs = std::filesystem;
using fixtures::TempDir;
using fixtures::WriteFileBytes;

TEST(MountedVolumes, ListsDataVolumesInPathOrderWithTheirTypes) {
    TempDir dir;
    const std::string root = dir.path().string();
    for (const auto& [disk, removable, type] :
         {std::tuple{"sda", "0\n", "0\n"}, {"sdb", "1\n", "0\n"}, {"sr0", "1\n", "5\n"}}) {
        fs::create_directories(dir.path() / "sys/block" / disk / "device");
        WriteFileBytes(dir / ("sys/block/" + std::string(disk) + "/removable"), removable);
        WriteFileBytes(dir / ("sys/block/" + std::string(disk) + "/device/type"), type);
    }
    fs::create_directories(dir.path() / "data");
    WriteFileBytes(dir / "resolv.conf", "");
    WriteFileBytes(dir / "mounts",
                   "/dev/sda1 / ext4 rw 0 0\n"
                   "proc /proc proc rw 0 0\n"
                   "/dev/sdb1 " +
                       root + "/usb/ vfat rw 0 0\n" +  // trailing slash dropped
                       "/dev/sr0 " + root + "/cd iso9660 ro 0 0\n" + "/dev/sda2 " + root +
                       "/data ext4 rw 0 0\n" + "/dev/sdb1 " + root +
                       "/data vfat rw 0 0\n" +                               // hides the one before
                       "/dev/sda3 " + root + "/resolv.conf ext4 rw 0 0\n" +  // a bound file
                       "//nas/m " + root + "/resolv.conf/x cifs rw 0 0\n");  // not looked at
    const MountedVolumes volumes = MountedVolumes::Read(dir / "mounts", dir / "sys");
    std::vector<std::pair<std::string, DriveType>> seen;
    for (const Volume& v : volumes.All())
        seen.emplace_back(v.path, v.type);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, DriveType>>{
                        {"/", DriveType::Fixed},
                        {root + "/cd", DriveType::CdRom},
                        {root + "/data", DriveType::Removable},
                        {root + "/resolv.conf/x", DriveType::Remote},
                        {root + "/usb", DriveType::Removable}}));
    EXPECT_TRUE(volumes.IsRemovableOrCdRom(root + "/cd"));
    EXPECT_TRUE(volumes.IsRemovableOrCdRom(root + "/usb"));
    EXPECT_FALSE(volumes.IsRemovableOrCdRom("/"));
    EXPECT_FALSE(volumes.IsRemovableOrCdRom(root + "/usb/sub"));  // only the mount point
    EXPECT_EQ(volumes.At(root + "/usb/"), nullptr);

    // Without a readable table the root alone is there.
    const MountedVolumes bare = MountedVolumes::Read(dir / "missing", dir / "sys");
    ASSERT_EQ(bare.All().size(), 1u);
    EXPECT_EQ(bare.All()[0].path, "/");

    EXPECT_EQ(VolumeLabel("/"), "/");
    EXPECT_EQ(VolumeLabel("/media/My Stick"), "My Stick (/media/My Stick)");
}

std::vector<std::string> Names(const std::vector<NetworkPlace>& places) {
    std::vector<std::string> names;
    for (const NetworkPlace& p : places)
        names.push_back(p.name);
    return names;
}

TEST(NetworkMounts, ProtocolServerShareEachOnceInTableOrder) {
    const NetworkMounts mounts({{"/dev/sda1", "/", "ext4", ""},
                                {"//nas/music", "/mnt/music/", "cifs", ""},
                                {"store:/export/data", "/mnt/data", "nfs4", ""},
                                {"//nas/photos", "/mnt/photos", "cifs", ""},
                                {"nas:/srv", "/mnt/nas-nfs", "nfs", ""},
                                {"//box/x", "/mnt/x", "smb3", ""}});
    const auto protocols = mounts.Children(nullptr);
    ASSERT_EQ(Names(protocols), (std::vector<std::string>{"SMB", "NFS"}));
    EXPECT_EQ(protocols[0].resource.displayType, NetDisplayType::Protocol);
    EXPECT_EQ(protocols[0].path, "");

    const auto smbServers = mounts.Children(&protocols[0].resource);
    ASSERT_EQ(Names(smbServers), (std::vector<std::string>{"nas", "box"}));
    EXPECT_EQ(smbServers[0].resource.displayType, NetDisplayType::Server);
    EXPECT_EQ(smbServers[0].path, "");
    // The server "nas" of NFS is another node with its own shares.
    const auto nfsServers = mounts.Children(&protocols[1].resource);
    ASSERT_EQ(Names(nfsServers), (std::vector<std::string>{"store", "nas"}));
    EXPECT_EQ(Names(mounts.Children(&nfsServers[1].resource)), (std::vector<std::string>{"/srv"}));

    const auto shares = mounts.Children(&smbServers[0].resource);
    ASSERT_EQ(Names(shares), (std::vector<std::string>{"music", "photos"}));
    EXPECT_EQ(shares[0].path, "/mnt/music");
    EXPECT_EQ(shares[0].resource.displayType, NetDisplayType::Share);
    EXPECT_EQ(shares[0].resource.remoteName, "//nas/music");
    EXPECT_EQ(shares[0].resource.provider, "SMB");
    EXPECT_TRUE(mounts.Children(&shares[0].resource).empty());

    EXPECT_TRUE(NetworkMounts::Read("/nonexistent/mounts").Children(nullptr).empty());
}

TEST(FolderListing, FiltersAndSortsFoldersBeforeFilesIgnoringCase) {
    TempDir dir;
    for (const char* d : {"gamma", "Beta", "alpha", ".hidden", "Mix", "mix"})
        fs::create_directory(dir.path() / d);
    for (const char* f : {"b.mp3", "A.mp3"})
        WriteFileBytes(dir / f, "");
    auto notHidden = [](const DirEntry& e) { return e.name[0] != '.'; };
    const auto entries = ListFolder(dir.path().string(), notHidden);
    std::vector<std::string> names;
    for (const auto& e : entries)
        names.push_back(e->name + (e->file ? " (file)" : ""));
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta", "gamma", "Mix", "mix",
                                               "A.mp3 (file)", "b.mp3 (file)"}));
    EXPECT_EQ(entries[0]->path, dir / "alpha");

    auto foldersOnly = [](const DirEntry& e) { return e.directory && e.name[0] != '.'; };
    EXPECT_EQ(ListFolder(dir.path().string(), foldersOnly).size(), 5u);
    EXPECT_TRUE(ListFolder(dir / "missing", notHidden).empty());

    // The look-ahead sees what the listing would: hidden entries and, while files are
    // not shown, files give no plus button.
    EXPECT_TRUE(HasShownEntry(dir.path().string(), foldersOnly));
    fs::create_directory(dir.path() / ".hidden/.deeper");
    EXPECT_FALSE(HasShownEntry(dir / ".hidden", foldersOnly));
    WriteFileBytes(dir / ".hidden/song.mp3", "");
    EXPECT_FALSE(HasShownEntry(dir / ".hidden", foldersOnly));
    EXPECT_TRUE(HasShownEntry(dir / ".hidden", notHidden));
    EXPECT_FALSE(HasShownEntry(dir / "missing", notHidden));
}

// A folder tree made of ids for the resolver: children become visible only once their
// parent is opened (the tree fills lazily), and selecting a chosen node deletes a
// chosen branch, as a refresh run by the owner's notification handler would.
class FakeTree : public PathResolver::Tree {
public:
    using Id = PathResolver::NodeId;

    Id Add(Id parent, const std::string& name, const std::string& path = "") {
        const Id id = nodes_.size() + 1;
        nodes_[id] = {name, path, parent, {}};
        if (parent)
            nodes_[parent].children.push_back(id);
        return id;
    }

    bool Open(Id id) override {
        if (!Alive(id))
            return false;
        opened_.insert(id);
        return true;
    }
    std::vector<PathResolver::Child> Children(Id id) const override {
        std::vector<PathResolver::Child> children;
        if (!Alive(id) || !opened_.count(id))
            return children;
        for (Id c : nodes_.at(id).children)
            children.push_back({c, nodes_.at(c).name, nodes_.at(c).path});
        return children;
    }
    bool Select(Id id) override {
        if (!Alive(id))
            return false;
        selected.push_back(nodes_.at(id).name);
        if (id == dropOnSelect)
            Drop(dropBranch);
        return Alive(id);
    }

    std::vector<std::string> selected;
    Id dropOnSelect = 0;
    Id dropBranch = 0;

private:
    struct Node {
        std::string name, path;
        Id parent;
        std::vector<Id> children;
    };
    bool Alive(Id id) const { return id && nodes_.count(id) && !gone_.count(id); }
    void Drop(Id id) {
        gone_.insert(id);
        for (Id c : nodes_.at(id).children)
            Drop(c);
    }

    std::map<Id, Node> nodes_;
    std::set<Id> opened_;
    std::set<Id> gone_;
};

class PathResolverTest : public ::testing::Test {
protected:
    void SetUp() override {
        computer = tree.Add(0, "Computer");
        root = tree.Add(computer, "/", "/");
        usb = tree.Add(computer, "/media/usb", "/media/usb");
        media = tree.Add(root, "media", "/media");
        usbDir = tree.Add(media, "usb", "/media/usb");  // the folder the stick is mounted on
        stickMusic = tree.Add(usb, "Music", "/media/usb/Music");
        home = tree.Add(root, "home", "/home");
        ann = tree.Add(home, "ann", "/home/ann");

        documents = tree.Add(0, "Documents", "/home/ann/Docs");
        music = tree.Add(documents, "Music", "/home/ann/Docs/Music");
        rock = tree.Add(music, "Rock", "/home/ann/Docs/Music/Rock");
        tree.Add(music, "rock", "/home/ann/Docs/Music/rock");
        live = tree.Add(rock, "Live", "/home/ann/Docs/Music/Rock/Live");

        network = tree.Add(0, "Network");
        const Id smb = tree.Add(network, "SMB");
        const Id nfs = tree.Add(network, "NFS");
        tree.Add(smb, "box");
        nas = tree.Add(nfs, "nas");
        share = tree.Add(nas, "music", "/mnt/music");
        albums = tree.Add(share, "Albums", "/mnt/music/Albums");

        starts = {network, documents, "/home/ann/Docs", computer};
    }

    using Id = PathResolver::NodeId;
    Id Resolve(const std::string& path) { return PathResolver::Resolve(tree, starts, path); }

    FakeTree tree;
    PathResolver::Starts starts;
    Id computer, root, usb, media, usbDir, stickMusic, home, ann;
    Id documents, music, rock, live, network, nas, share, albums;
};

TEST_F(PathResolverTest, DocumentsStartSelectsEachFolderOnTheWay) {
    // Below the documents folder (its path compared ignoring case): the Documents node
    // is the start and is not itself selected; every folder on the way is.
    EXPECT_EQ(Resolve("/HOME/ann/docs/Music/Rock/Live/"), live);
    EXPECT_EQ(tree.selected, (std::vector<std::string>{"Music", "Rock", "Live"}));
    // The exact name wins over one that differs in case; otherwise case is ignored.
    EXPECT_EQ(Resolve("/home/ann/Docs/Music/rock"), tree.Children(music)[1].id);
    EXPECT_EQ(Resolve("/home/ann/Docs/music//ROCK"), rock);
    // The documents folder itself.
    tree.selected.clear();
    EXPECT_EQ(Resolve("/home/ann/Docs"), documents);
    EXPECT_EQ(tree.selected, (std::vector<std::string>{"Documents"}));
    // A missing component: nothing, with the tree left as far as the search got.
    tree.selected.clear();
    EXPECT_EQ(Resolve("/home/ann/Docs/Music/Jazz/x"), 0u);
    EXPECT_EQ(tree.selected, (std::vector<std::string>{"Music"}));
    EXPECT_EQ(Resolve(""), 0u);
}

TEST_F(PathResolverTest, ComputerStartTakesTheDeepestVolumeHoldingThePath) {
    EXPECT_EQ(Resolve("/media/usb/Music"), stickMusic);
    EXPECT_EQ(tree.selected, (std::vector<std::string>{"/media/usb", "Music"}));
    // A neighbour of the mount point is no part of it.
    tree.selected.clear();
    EXPECT_EQ(Resolve("/home/ann"), ann);
    EXPECT_EQ(tree.selected, (std::vector<std::string>{"/", "home", "ann"}));
    // A volume root, and "/" written with extra slashes.
    EXPECT_EQ(Resolve("/media/usb/"), usb);
    starts.network = 0;
    EXPECT_EQ(Resolve("///"), root);
    // Without a Computer node nothing outside the documents folder is found.
    starts.computer = 0;
    EXPECT_EQ(Resolve("/home/ann"), 0u);
}

TEST_F(PathResolverTest, NetworkNamesGoThroughEveryProtocolToTheServer) {
    // "//nas/..." is looked for under SMB first (it has no nas), then under NFS.
    EXPECT_EQ(Resolve("//nas/music/Albums"), albums);
    EXPECT_EQ(tree.selected, (std::vector<std::string>{"nas", "music", "Albums"}));
    EXPECT_EQ(Resolve("//NAS"), nas);
    EXPECT_EQ(Resolve("//elsewhere/music"), 0u);
    EXPECT_EQ(Resolve("///"), 0u);
    // With the network node not shown such a name is an ordinary path.
    starts.network = 0;
    EXPECT_EQ(Resolve("//home/ann"), ann);
}

TEST_F(PathResolverTest, StopsWhenTheOwnersWorkDeletesANodeOnTheWay) {
    // Selecting "Music" runs a refresh that deletes the whole documents branch: the
    // resolver must not go on with Rock, nor select anything more.
    tree.dropOnSelect = music;
    tree.dropBranch = documents;
    EXPECT_EQ(Resolve("/home/ann/Docs/Music/Rock"), 0u);
    EXPECT_EQ(tree.selected, (std::vector<std::string>{"Music"}));
    // The last node itself deleted by its own selection.
    tree.selected.clear();
    tree.dropOnSelect = tree.dropBranch = albums;
    EXPECT_EQ(Resolve("//nas/music/Albums"), 0u);
}

TEST(NavigationHistory, KeepsLimitPlusOneAndSkipsDeadEntries) {
    NavigationHistory h;
    EXPECT_EQ(h.Limit(), 20);
    for (NavigationHistory::NodeId id = 1; id <= 25; ++id)
        h.Record(id);
    h.Record(0);  // no previous selection: nothing to go back to
    EXPECT_EQ(h.BackCount(), 21u);
    EXPECT_EQ(h.BackCapacity(), 21u);

    std::set<NavigationHistory::NodeId> dead{25, 24};
    auto live = [&](NavigationHistory::NodeId id) { return !dead.count(id); };
    // 25 and 24 are gone: the step lands on 23 and drops them.
    EXPECT_EQ(h.StepBack(100, live), 23u);
    EXPECT_EQ(h.BackCount(), 18u);
    EXPECT_EQ(h.ForwardCount(), 1u);
    EXPECT_EQ(h.StepBack(23, live), 22u);
    // A new selection leaves the forward list as it is; forward returns to 23, then 100.
    h.Record(22);
    EXPECT_EQ(h.StepForward(7, live), 23u);
    EXPECT_EQ(h.StepForward(23, live), 100u);
    EXPECT_EQ(h.StepForward(100, live), 0u);
    // Nothing selected while stepping back: nothing to come forward to.
    EXPECT_EQ(h.ForwardCount(), 0u);
    EXPECT_NE(h.StepBack(0, live), 0u);
    EXPECT_EQ(h.ForwardCount(), 0u);

    // Everything gone: no step, and the list is emptied of the dead.
    EXPECT_EQ(h.StepBack(5, [](NavigationHistory::NodeId) { return false; }), 0u);
    EXPECT_EQ(h.BackCount(), 0u);
    EXPECT_EQ(h.ForwardCount(), 0u);

    // A lower limit trims at the next entry.
    for (NavigationHistory::NodeId id = 1; id <= 10; ++id)
        h.Record(id);
    h.SetLimit(2);
    h.Record(11);
    EXPECT_EQ(h.BackCount(), 3u);
    EXPECT_EQ(h.StepBack(0, live), 11u);
}

}  // namespace
}  // namespace pulsegrid
