// How the main dialog's controls follow a change of the window's size: a table of
// rules, one per moving control, each edge either keeping its distance to the client
// area's edge on the same side or keeping the control's size. Applied with plain
// geometry, so the dialog-unit positions stay exact.
#pragma once

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <span>
#include <vector>

namespace pulsegrid {

enum class EdgeRule {
    kDialog,  // keeps its distance to the client edge on the same side
    kSize,    // placed from the opposite edge at the control's size
};

struct LayoutRule {
    int id;  // control ID; the widget is found by its object name "c<ID>"
    EdgeRule left, top, right, bottom;
};

class DialogLayout {
public:
    // Measures each rule's control in `dialog` once (controls missing from the
    // dialog are left out).
    void capture(QWidget* dialog, std::span<const LayoutRule> rules);
    // Places every control for a client area of `client`; a control whose width or
    // height would not be positive keeps its place.
    void apply(const QSize& client) const;

private:
    struct Entry {
        QPointer<QWidget> widget;
        LayoutRule rule;
        int left, top, right, bottom;  // distances to the client edges
        int width, height;
    };
    std::vector<Entry> entries_;
};

// The main dialog's table.
std::span<const LayoutRule> MainDialogLayoutRules();

}  // namespace pulsegrid
