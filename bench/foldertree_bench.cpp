// Time to fill the folder tree, against the plain file-system work it cannot avoid,
// measured in the same run.
//
//   foldertree_bench [N]   a temporary folder with N sub-folders (default 3000), each
//                          holding one folder, is expanded in the tree (read, sort,
//                          one-level look-ahead, nodes with icons) and, as the baseline,
//                          listed with the same look-ahead and sorted without any nodes.
#include "foldertree/platform.h"
#include "foldertree/tree_file_ctrl.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace pulsegrid;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

template <typename F>
double MedianSeconds(int runs, F&& f) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        f();
        t.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 3000;

    std::string templ = (fs::temp_directory_path() / "foldertree-bench-XXXXXX").string();
    if (!mkdtemp(templ.data()))
        return 1;
    const fs::path root = templ;
    for (int i = 0; i < n; ++i) {
        const fs::path d = root / ("Folder " + std::to_string((i * 7919) % n));
        fs::create_directories(d / "inner");
    }

    // Baseline: list, probe each folder for a sub-folder, sort by name ignoring case.
    const double base = MedianSeconds(5, [&] {
        std::vector<std::pair<std::string, bool>> found;
        ForEachEntry(root.string(), [&](const DirEntry& e) {
            if (e.directory && e.name[0] != '.') {
                bool sub = false;
                ForEachEntry(JoinPath(root.string(), e.name), [&](const DirEntry& c) {
                    sub = c.directory && c.name[0] != '.';
                    return !sub;
                });
                found.emplace_back(e.name, sub);
            }
            return true;
        });
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
            return CompareTextIgnoringCase(a.first, b.first) < 0;
        });
    });

    FolderTreeSources sources;
    sources.documentsPath = root.string();
    CTreeFileCtrl tree(nullptr, sources);
    tree.SetFilesVisible(false);
    tree.SetDesktopVisible(false);
    tree.SetNetworkVisible(false);
    tree.AttachShellIcons();
    QTreeWidgetItem* docs = tree.DocumentsNode();
    int nodes = 0;
    const double ours = MedianSeconds(5, [&] {
        docs->setExpanded(true);
        nodes = docs->childCount();
        docs->setExpanded(false);  // discards the nodes again
    });

    std::printf("%d folders (%d nodes)\n", n, nodes);
    std::printf(
        "expand (fill, look-ahead, nodes) %9.2f ms   baseline list+probe+sort %9.2f ms   "
        "ratio %5.2fx\n",
        ours * 1e3, base * 1e3, ours / base);
    fs::remove_all(root);
    return nodes == n ? 0 : 1;
}
