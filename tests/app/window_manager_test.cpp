// The main dialog on a real X server with a window manager: what only a window
// manager does to a window (framing it, minimising and restoring it) leaves the
// controls where the layout put them.
#include <gtest/gtest.h>

#include <QTest>
#include <QWindow>

#include <map>

#include "dialog_harness.h"

using namespace pulsegrid;
using apptest::DialogFixture;
using apptest::WaitUntil;

namespace {

std::map<QString, QRect> ControlPlaces(const MainDialog& d) {
    std::map<QString, QRect> places;
    for (const QWidget* w : d.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        places[w->objectName()] = w->geometry();
    return places;
}

}  // namespace

TEST(UnderAWindowManager, MinimiseAndRestoreLeaveEveryControlWhereItWas) {
    DialogFixture f;
    MainDialog& d = *f.dialog;
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    // The window manager has framed the window: without one nothing here is tested.
    // (Asked of the window itself: the widget keeps the frame it saw when it was shown.)
    ASSERT_TRUE(WaitUntil([&] { return !d.windowHandle()->frameMargins().isNull(); }, 20000))
        << "no window manager runs on this display";
    // Away from the start size, where the layout has moved the controls.
    const QSize size = d.size() + QSize(120, 80);
    d.resize(size);
    ASSERT_TRUE(WaitUntil([&] { return d.size() == size; }, 20000));
    const std::map<QString, QRect> before = ControlPlaces(d);
    ASSERT_GE(before.size(), 20u);

    d.showMinimized();
    ASSERT_TRUE(WaitUntil([&] { return !d.windowHandle()->isExposed(); }, 20000))
        << "the window manager did not minimise the window";
    d.showNormal();
    ASSERT_TRUE(
        WaitUntil([&] { return d.windowHandle()->isExposed() && !d.isMinimized(); }, 20000));
    EXPECT_EQ(d.size(), size);
    EXPECT_EQ(ControlPlaces(d), before);
}
