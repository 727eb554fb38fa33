#include "app/key_filter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace pulsegrid {

DialogKeyFilter::DialogKeyFilter(QWidget* dialog, QWidget* findBox, QWidget* tree)
    : QObject(dialog), dialog_(dialog), findBox_(findBox), tree_(tree) {}

void DialogKeyFilter::watchAll() {
    dialog_->installEventFilter(this);
    for (QWidget* child : dialog_->findChildren<QWidget*>())
        child->installEventFilter(this);
}

bool DialogKeyFilter::inFindBox(QObject* watched) const {
    // A key the find box leaves unhandled travels on to the dialog: it still counts
    // as a key in the find box.
    if (watched == findBox_)
        return true;
    return watched == dialog_ && QApplication::focusWidget() == findBox_;
}

bool DialogKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool press = event->type() == QEvent::KeyPress;
    switch (key->key()) {
        case Qt::Key_Space:
            return !inFindBox(watched);
        case Qt::Key_Escape:
            if (press && !key->isAutoRepeat())
                emit escapePressed();
            return true;
        case Qt::Key_F3:
            if (inFindBox(watched))
                return false;
            if (press)
                emit findNextRequested();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // The tree opens its folder with Enter; a key it leaves unhandled comes
            // back to the dialog and is swallowed there.
            if (watched == tree_)
                return false;
            if (press && watched == findBox_)
                emit findRequested();
            return true;
        default:
            return false;
    }
}

}  // namespace pulsegrid
