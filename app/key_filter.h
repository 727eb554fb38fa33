// The main dialog's keyboard rules, seen before any of its controls handles a key:
// Space types only in the quick-find box, Escape and Enter never close the dialog or
// press a button, Enter in the quick-find box runs the find, F3 outside it steps to
// the next match. The folder tree handles its own keys (Enter opens the folder) before
// these rules; every other key goes on as usual.
//
// The filter decides nothing itself: it swallows keys and reports what was asked
// for. Escape is reported on every press so that a running loop can ask whether to
// stop; the loop shows its box from its own code, never from inside the filter.
#pragma once

#include <QObject>
#include <QPointer>

class QKeyEvent;
class QWidget;

namespace pulsegrid {

class DialogKeyFilter : public QObject {
    Q_OBJECT

public:
    // `dialog` is the window whose keys are watched; `findBox` the quick-find box;
    // `tree` the folder tree, which takes Enter itself.
    DialogKeyFilter(QWidget* dialog, QWidget* findBox, QWidget* tree);

    // Installs the filter on the dialog and every widget inside it now.
    void watchAll();

signals:
    void findRequested();      // Enter in the quick-find box
    void findNextRequested();  // F3 pressed outside the quick-find box
    void escapePressed();      // Escape pressed anywhere in the dialog

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool inFindBox(QObject* watched) const;

    QPointer<QWidget> dialog_;
    QPointer<QWidget> findBox_;
    QPointer<QWidget> tree_;
};

}  // namespace pulsegrid
