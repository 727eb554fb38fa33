// Finds the node of a path in the folder tree, filling and selecting the nodes on the
// way as the tree's SelectPath does: a path below the documents folder is found from
// the Documents node, "//server/share/..." through the Network node's protocols, any
// other path from the Computer node through the deepest volume that holds it. Names
// are matched exactly first, then ignoring case.
//
// The resolver knows the tree only through the small Tree interface, by node ids. The
// tree's owner may run arbitrary work (a refresh) while a node is selected or filled,
// so every step can find its node gone; the resolver then stops.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pulsegrid {

class PathResolver {
public:
    using NodeId = uint64_t;  // 0 stands for no node

    struct Child {
        NodeId id = 0;
        std::string name;  // compared with the path's components
        std::string path;  // compared with the path itself below the Computer node
    };

    // What the resolver needs of the tree.
    class Tree {
    public:
        virtual ~Tree() = default;
        // Makes the node's children exist (filling it when it has none yet). False when
        // the node is gone afterwards.
        virtual bool Open(NodeId node) = 0;
        // The node's children as they stand; empty when the node is gone.
        virtual std::vector<Child> Children(NodeId node) const = 0;
        // Selects the node. False when the node is gone afterwards.
        virtual bool Select(NodeId node) = 0;
    };

    // The tree's top nodes where a search may start (0 when not shown).
    struct Starts {
        NodeId network = 0;
        NodeId documents = 0;
        std::string documentsPath;
        NodeId computer = 0;
    };

    // Selects the node for `path` and returns it, or 0 when a component is not found
    // or a node on the way is gone; the tree is then left as far as the search got.
    // Repeated and trailing slashes are ignored.
    static NodeId Resolve(Tree& tree, const Starts& starts, const std::string& path);

    // Among `children`, the one named `name`: an exact match first, then one ignoring
    // case. 0 when there is none.
    static NodeId Match(const std::vector<Child>& children, const std::string& name);
};

}  // namespace pulsegrid
