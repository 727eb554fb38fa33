/*
 * Builds the rows to scan from the command-line arguments. With recursion, a folder argument runs
 * a FolderSearch, and the rows it found are copied into the list; every other argument becomes one
 * row carrying its own tags. CommandLineHost adapts the folder search to the command line: it
 * never asks the search to stop, passes on folder names and skipped folders, and counts the skips
 * that BuildScanList returns.
 */
#include "cli/scan_list.h"

#include <sys/stat.h>

#include "catalogue/folder_search.h"
#include "tags/track_tags.h"

namespace pulsegrid::cli {

namespace {

// Nothing to dispatch and no key to poll on the command line.
class CommandLineHost : public FolderSearchHost {
public:
    CommandLineHost(const std::function<void(const std::string&)>& onFolder,
                    const std::function<void(const std::string&, const std::string&)>& onSkipped)
        : onFolder_(onFolder), onSkipped_(onSkipped) {}
    bool abortRequested() override { return false; }
    void pumpEvents() override {}
    // Only status texts starting with kFolderStatusPrefix name a folder; the prefix is cut off
    // before onFolder gets the text.
    void showStatus(const std::string& text) override {
        const std::string prefix = kFolderStatusPrefix;
        if (onFolder_ && text.rfind(prefix, 0) == 0)
            onFolder_(text.substr(prefix.size()));
    }
    void setSearching(bool) override {}
    void folderSkipped(const std::string& path, const std::string& reason) override {
        ++skipped;
        if (onSkipped_)
            onSkipped_(path, reason);
    }

    int skipped = 0;

private:
    // References to the caller's functions; the host lives only inside BuildScanList, within their
    // lifetime.
    const std::function<void(const std::string&)>& onFolder_;
    const std::function<void(const std::string&, const std::string&)>& onSkipped_;
};

bool IsFolder(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a folder counts as a folder.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int BuildScanList(const std::vector<std::string>& args, bool recursive, TrackList& list,
                  const std::function<void(const std::string&)>& onFolder,
                  const std::function<void(const std::string&, const std::string&)>& onSkipped) {
    list.clear();
    TrackList found;
    CommandLineHost host(onFolder, onSkipped);
    FolderSearch search(found, host);
    for (const std::string& arg : args) {
        if (recursive && IsFolder(arg)) {
            // The named folder itself is reported here; folders below it reach onFolder through
            // the host's status texts.
            if (onFolder)
                onFolder(arg);
            search.run(arg, true);
            for (int i = 0; i < found.count(); ++i) {
                const TrackRow& r = *found.rowAt(i);
                list.appendRow(r.title, r.artist, r.bpmText, r.path);
            }
            continue;
        }
        TrackTags tags;
        // Only a file that the tag reader rejects by its name gets a title derived from its path
        // through FallbackTitle.
        if (ReadTrackTags(arg, tags).outcome == TagReadOutcome::kNotMp3Name)
            tags.title = FallbackTitle(arg);
        list.appendRow(tags.title, tags.artist, tags.bpmText, arg);
    }
    return host.skipped;
}

int ParseSortColumn(const std::string& text) {
    static const char* const kNames[kTrackColumnCount] = {"title", "artist", "bpm", "path"};
    for (int c = 0; c < kTrackColumnCount; ++c)
        if (text == kNames[c] || text == std::to_string(c))
            return c;
    return -1;
}

}  // namespace pulsegrid::cli
