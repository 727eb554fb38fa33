// The tree's back and forward lists of selections. Entries are node ids, not nodes:
// a refresh or a collapse deletes nodes while their entries stay, and a step skips
// (and drops) the entries of nodes that are gone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>

namespace pulsegrid {

class NavigationHistory {
public:
    using NodeId = uint64_t;  // 0 stands for no node
    using IsLive = std::function<bool(NodeId)>;

    static constexpr int kDefaultLimit = 20;

    explicit NavigationHistory(int limit = kDefaultLimit) { SetLimit(limit); }

    int Limit() const { return limit_; }
    // A negative limit counts as 0. A lower limit takes effect at the next Record().
    void SetLimit(int limit) { limit_ = limit < 0 ? 0 : limit; }

    // The back list is trimmed to the limit before a new entry goes on, so it holds at
    // most this many entries after a Record().
    size_t BackCapacity() const { return static_cast<size_t>(limit_) + 1; }

    // The selection moved on from `previous` (0: there was none) by the user, not by a
    // step back or forward. The forward list stays as it is.
    void Record(NodeId previous);

    // Takes the most recent live entry of the back list (dead entries on the way are
    // dropped) and puts `current` (0: none) on the forward list. Returns 0, and puts
    // nothing on the forward list, when no live entry is left.
    NodeId StepBack(NodeId current, const IsLive& isLive);
    // The mirror image: from the forward list, `current` to the back list (not trimmed).
    NodeId StepForward(NodeId current, const IsLive& isLive);

    size_t BackCount() const { return back_.size(); }
    size_t ForwardCount() const { return forward_.size(); }

private:
    static NodeId TakeLive(std::deque<NodeId>* from, const IsLive& isLive);

    int limit_ = kDefaultLimit;
    std::deque<NodeId> back_;  // oldest first
    std::deque<NodeId> forward_;
};

}  // namespace pulsegrid
