// The small dialog in which the user types a track's tempo by hand. It starts with
// the row's current tempo text, which may hold a point or a word such as "Scanning"
// and is shown as it is; what is typed or pasted into it must be digits. It only
// collects the text: turning it into a tempo, and refusing what is not one, is the
// caller's business.
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;

namespace pulsegrid {

class ManualEntryDialog : public QDialog {
    Q_OBJECT
public:
    explicit ManualEntryDialog(const QString& text, QWidget* parent = nullptr);

    // The tempo text: what the edit box held when OK was pressed; the text the
    // dialog was opened with until then, and after Cancel.
    QString text() const { return text_; }

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString text_;
    QLineEdit* edit_;
};

}  // namespace pulsegrid
