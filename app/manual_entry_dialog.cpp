#include "app/manual_entry_dialog.h"

#include "app/dialog_units.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>

namespace pulsegrid {

namespace {

// Lets the user add only digits: a change is taken when the characters of the new
// text that are not digits are, in order, a part of those of the text before it. So
// "129.17" may lose its point or gain digits, but no letter or point comes in, by
// keyboard, paste or drop, and a paste that holds anything but digits is refused
// whole. The box follows each accepted change with setCurrent().
class DigitsOnlyValidator : public QValidator {
public:
    DigitsOnlyValidator(const QString& text, QObject* parent)
        : QValidator(parent), current_(NonDigits(text)) {}

    void setCurrent(const QString& text) { current_ = NonDigits(text); }

    State validate(QString& input, int&) const override {
        qsizetype from = 0;
        for (const QChar c : NonDigits(input)) {
            from = current_.indexOf(c, from);
            if (from < 0)
                return Invalid;
            ++from;
        }
        return Acceptable;
    }

private:
    static QString NonDigits(const QString& text) {
        QString out;
        for (const QChar c : text) {
            if (c < u'0' || c > u'9')
                out += c;
        }
        return out;
    }

    // The characters other than digits that the box holds now.
    QString current_;
};

}  // namespace

ManualEntryDialog::ManualEntryDialog(const QString& text, QWidget* parent)
    : QDialog(parent), text_(text) {
    setWindowTitle(QStringLiteral("Pulsegrid"));
    setModal(true);
    setFont(DialogFont());
    const DialogUnits du(font());
    setFixedSize(du.size(186, 93));

    auto* prompt = new QLabel(
        QStringLiteral("Type in the BPM for this song manually. Enter either 3 or 5 digits - "
                       "Example: 129, or 12917"),
        this);
    prompt->setWordWrap(true);
    prompt->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    prompt->setGeometry(du.rect(7, 7, 172, 17));

    edit_ = new QLineEdit(text, this);
    edit_->setObjectName(QStringLiteral("c1033"));
    auto* digitsOnly = new DigitsOnlyValidator(text, edit_);
    edit_->setValidator(digitsOnly);
    connect(edit_, &QLineEdit::textChanged, digitsOnly, &DigitsOnlyValidator::setCurrent);
    edit_->setGeometry(du.rect(72, 36, 40, 14));
    prompt->setBuddy(edit_);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("c1"));
    ok->setDefault(true);
    ok->setGeometry(du.rect(41, 72, 50, 14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("c2"));
    cancel->setGeometry(du.rect(95, 72, 50, 14));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void ManualEntryDialog::accept() {
    text_ = edit_->text();
    QDialog::accept();
}

void ManualEntryDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Ready to overtype: the whole text selected, the caret at its end in view.
    edit_->setFocus(Qt::OtherFocusReason);
    edit_->selectAll();
}

}  // namespace pulsegrid
