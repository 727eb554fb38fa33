/*
 * Builds the About box from fixed widgets placed in dialog units of the dialog font: a titled
 * frame, three pictures, plain-text credit labels, and an OK button that accepts the dialog. Two
 * local helpers turn a DuRect into pixels through DialogUnits and create a label parented to the
 * dialog. One shows text; the other shows a picture drawn at the label's pixel size and the
 * dialog's device pixel ratio.
 */
#include "app/about_dialog.h"

#include "app/app_pictures.h"
#include "app/dialog_units.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QtGlobal>

namespace pulsegrid {

namespace {

// A control's place in dialog units, in the same "x, y, width, height" order that
// DialogUnits::rect takes.
struct DuRect {
    int x, y, width, height;
};

QLabel* AddText(QWidget* parent, const DialogUnits& du, const QString& text, DuRect at,
                Qt::Alignment alignment = Qt::AlignLeft) {
    auto* label = new QLabel(text, parent);
    // Plain text, so a character such as '<' in a credit is shown as it is and not read as
    // rich-text markup.
    label->setTextFormat(Qt::PlainText);
    // AlignTop is always added, so a multi-line credit starts at the top of its box whichever
    // horizontal alignment is given.
    label->setAlignment(alignment | Qt::AlignTop);
    label->setGeometry(du.rect(at.x, at.y, at.width, at.height));
    return label;
}

void AddPicture(QWidget* parent, const DialogUnits& du, int bitmapId, DuRect at) {
    auto* label = new QLabel(parent);
    const QRect geometry = du.rect(at.x, at.y, at.width, at.height);
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignCenter);
    // The pixmap is drawn at the label's pixel size times the parent's ratio, so it stays sharp on
    // high-resolution screens and needs no scaling by the label.
    label->setPixmap(AppBitmap(bitmapId, geometry.size(), parent->devicePixelRatioF()));
}

}  // namespace

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Pulsegrid"));
    setModal(true);
    setFont(DialogFont());
    // Measured after setFont, so the units follow the 8-point dialog font and not the parent's
    // font.
    const DialogUnits du(font());
    // With a horizontal base of 6 px and a line height of 13 px, this is 281 × 6 / 4 = 421.5 → 422
    // by 170 × 13 / 8 = 276.25 → 276 pixels.
    setFixedSize(du.size(281, 170));

    // The frame first, so that the texts and pictures lie above it.
    auto* frame = new QGroupBox(QStringLiteral("Credits "), this);
    // Created before the texts and pictures so that they are stacked above the frame.
    frame->setGeometry(du.rect(7, 3, 267, 138));

    AddPicture(this, du, kWordmarkBitmapId, {74, 12, 133, 26});
    AddText(this, du, QStringLiteral("Made by the Pulsegrid project"), {81, 50, 119, 8},
            Qt::AlignHCenter);
    // Plain text, not a link: nothing in this box opens a browser.
    AddText(this, du, QStringLiteral("pulsegrid.org"), {109, 59, 60, 8}, Qt::AlignHCenter);

    AddPicture(this, du, kTagLibraryBitmapId, {48, 74, 27, 25});
    AddText(this, du,
            QStringLiteral("Uses the TagLib Audio Meta-Data Library\n"
                           "Copyright (C) Scott Wheeler and others\n"
                           "Licensed under the LGPL 2.1 or MPL 1.1"),
            {92, 77, 141, 25});

    AddPicture(this, du, kDecoderBitmapId, {51, 104, 27, 10});
    AddText(this, du, QStringLiteral("Decoding by libmpg123 (LGPL 2.1)"), {92, 105, 122, 8});

    AddText(this, du,
            QStringLiteral("Uses portions of The SoundTouch Library\n"
                           "Copyright (C) Olli Parviainen, LGPL 2.1"),
            {92, 117, 142, 21});
    // The toolkit's credit sits in the left column, under the pictures.
    AddText(
        this, du,
        QStringLiteral("Built with Qt %1\n(C) The Qt Company").arg(QString::fromLatin1(qVersion())),
        {12, 119, 76, 17}, Qt::AlignHCenter);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    // Named "c1" in the same "c<ID>" style as the main dialog's Finished button.
    ok->setObjectName(QStringLiteral("c1"));
    // OK is the default button, so Enter accepts the box.
    ok->setDefault(true);
    ok->setGeometry(du.rect(116, 147, 50, 16));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace pulsegrid
