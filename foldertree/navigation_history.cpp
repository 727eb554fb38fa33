/*
 * Keeps two stacks of node ids. Record pushes onto the back deque and trims its oldest entries.
 * Each step pops from one deque, dropping ids the caller's predicate rejects, and pushes the
 * current id onto the other.
 */
#include "foldertree/navigation_history.h"

namespace pulsegrid {

void NavigationHistory::Record(NodeId previous) {
    if (previous == 0)
        return;
    // With limit 20 the capacity is 21, so a full list loses its oldest entry and is back at 21
    // after the push.
    while (back_.size() >= BackCapacity())
        back_.pop_front();
    back_.push_back(previous);
}

NavigationHistory::NodeId NavigationHistory::TakeLive(std::deque<NodeId>* from,
                                                      const IsLive& isLive) {
    while (!from->empty()) {
        const NodeId id = from->back();
        from->pop_back();
        if (isLive(id))
            return id;
    }
    return 0;
}

NavigationHistory::NodeId NavigationHistory::StepBack(NodeId current, const IsLive& isLive) {
    const NodeId target = TakeLive(&back_, isLive);
    if (target != 0 && current != 0)
        forward_.push_back(current);
    return target;
}

NavigationHistory::NodeId NavigationHistory::StepForward(NodeId current, const IsLive& isLive) {
    const NodeId target = TakeLive(&forward_, isLive);
    if (target != 0 && current != 0)
        back_.push_back(current);
    return target;
}

}  // namespace pulsegrid
