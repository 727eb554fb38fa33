#include "foldertree/path_resolver.h"

#include "foldertree/platform.h"

namespace pulsegrid {

namespace {

std::string CollapseSlashes(const std::string& p) {
    std::string out;
    for (char c : p) {
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out.push_back(c);
    }
    return out;
}

// The names between the slashes of `path`; empty ones are left out.
std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        if (slash > start)
            names.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return names;
}

bool IsNetworkName(const std::string& path) {
    return path.size() > 2 && path.compare(0, 2, "//") == 0;
}

}  // namespace

PathResolver::NodeId PathResolver::Match(const std::vector<Child>& children,
                                         const std::string& name) {
    NodeId loose = 0;
    for (const Child& child : children) {
        if (child.name == name)
            return child.id;
        if (loose == 0 && SameTextIgnoringCase(child.name, name))
            loose = child.id;
    }
    return loose;
}

PathResolver::NodeId PathResolver::Resolve(Tree& tree, const Starts& starts,
                                           const std::string& rawPath) {
    if (rawPath.empty())
        return 0;
    const std::string path = StripTrailingSlashes(CollapseSlashes(rawPath));

    // The start, selected (a server, a volume) or not (the documents folder), and the
    // names still to be found below it.
    NodeId current = 0;
    std::vector<std::string> names;
    if (starts.network && IsNetworkName(rawPath)) {
        names = Components(path);
        if (names.empty() || !tree.Open(starts.network))
            return 0;
        const std::string server = names.front();
        names.erase(names.begin());
        for (const Child& protocol : tree.Children(starts.network)) {
            if (tree.Open(protocol.id))
                current = Match(tree.Children(protocol.id), server);
            if (current)
                break;
        }
        if (!current || !tree.Select(current))
            return 0;
        if (!names.empty() && !tree.Open(current))
            return 0;
    } else if (starts.documents && !starts.documentsPath.empty() &&
               PathHasPrefix(path, starts.documentsPath, true)) {
        if (!tree.Open(starts.documents))
            return 0;
        current = starts.documents;
        names = Components(path.substr(starts.documentsPath.size()));
    } else if (starts.computer) {
        if (!tree.Open(starts.computer))
            return 0;
        // The deepest mounted volume that holds the path.
        const std::vector<Child> volumes = tree.Children(starts.computer);
        const Child* volume = nullptr;
        for (const Child& v : volumes) {
            if (PathHasPrefix(path, v.path, false) &&
                (!volume || v.path.size() >= volume->path.size())) {
                volume = &v;
            }
        }
        if (!volume || !tree.Select(volume->id))
            return 0;
        current = volume->id;
        names = Components(path.substr(volume->path.size()));
        if (!names.empty() && !tree.Open(current))
            return 0;
    }
    if (!current)
        return 0;

    // Each folder on the way is selected and filled; the last one is only found.
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        const NodeId child = Match(tree.Children(current), names[i]);
        if (!child || !tree.Select(child) || !tree.Open(child))
            return 0;
        current = child;
    }
    if (!names.empty()) {
        current = Match(tree.Children(current), names.back());
        if (!current)
            return 0;
    }
    // The path may name the start itself (the documents folder, a volume, a server).
    return tree.Select(current) ? current : 0;
}

}  // namespace pulsegrid
