#include "app/layout_rules.h"

namespace pulsegrid {

namespace {

constexpr EdgeRule D = EdgeRule::kDialog;
constexpr EdgeRule S = EdgeRule::kSize;

// The banner stretches across, the tree grows downwards, the list both ways; the
// bottom row, the detector choice (1034) included, follows the bottom edge at its
// size ("Finished" does not move right).
constexpr LayoutRule kMainRules[] = {
    {1000, D, S, D, S},  // banner
    {1001, D, D, S, D},  // folder tree
    {1002, D, D, D, D},  // track list
    {1009, D, S, S, D}, {1026, D, S, S, D}, {1024, D, S, S, D}, {1028, D, S, S, D},
    {1030, D, S, S, D}, {1031, D, S, S, D}, {1032, D, S, S, D}, {1034, D, S, S, D},
    {1027, D, S, S, D}, {1023, D, S, S, D}, {1010, D, S, S, D}, {1033, D, S, S, D},
    {1021, D, S, S, D}, {1, D, S, S, D},
};

// One axis: the start and end of a control from the client extent.
void Place(EdgeRule first, EdgeRule second, int before, int after, int size, int extent, int* start,
           int* end) {
    *start = before;
    *end = extent - after;
    if (first == EdgeRule::kSize && second == EdgeRule::kDialog)
        *start = *end - size;
    else if (second == EdgeRule::kSize)
        *end = *start + size;
}

}  // namespace

std::span<const LayoutRule> MainDialogLayoutRules() {
    return kMainRules;
}

void DialogLayout::capture(QWidget* dialog, std::span<const LayoutRule> rules) {
    entries_.clear();
    const QRect client = dialog->rect();
    for (const LayoutRule& rule : rules) {
        auto* w = dialog->findChild<QWidget*>(QStringLiteral("c%1").arg(rule.id));
        if (!w)
            continue;
        const QRect r = w->geometry();
        entries_.push_back({w, rule, r.x(), r.y(), client.width() - (r.x() + r.width()),
                            client.height() - (r.y() + r.height()), r.width(), r.height()});
    }
}

void DialogLayout::apply(const QSize& client) const {
    for (const Entry& e : entries_) {
        if (!e.widget)
            continue;
        int x1, x2, y1, y2;
        Place(e.rule.left, e.rule.right, e.left, e.right, e.width, client.width(), &x1, &x2);
        Place(e.rule.top, e.rule.bottom, e.top, e.bottom, e.height, client.height(), &y1, &y2);
        if (x2 - x1 <= 0 || y2 - y1 <= 0)
            continue;
        e.widget->setGeometry(x1, y1, x2 - x1, y2 - y1);
    }
}

}  // namespace pulsegrid
