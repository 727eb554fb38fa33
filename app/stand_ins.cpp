/*
 * Gives the main window's banner, About box, manual entry dialog, program icon and help page their
 * simplest working form. The banner paints a fixed white-to-blue gradient with the product name,
 * and its context menu's one entry emits aboutRequested. The About box holds only an OK button.
 * The manual entry dialog is a line edit with OK and Cancel in a vertical layout. ProgramIcon
 * returns an empty QIcon, and OpenHelpPage returns without doing anything.
 */
#include "app/stand_ins.h"

#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace pulsegrid {

TitleBanner::TitleBanner(QWidget* parent) : QWidget(parent) {}

void TitleBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(255, 255, 255));
    g.setColorAt(1, QColor(128, 128, 255));
    p.fillRect(rect(), g);
    // The subtitle kept by setSubtitle is not drawn here; only the fixed name is drawn, at a fixed
    // offset.
    p.drawText(70, 20, QStringLiteral("Pulsegrid V2"));
}

void TitleBanner::contextMenuEvent(QContextMenuEvent* e) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("&About Pulsegrid..."), this, &TitleBanner::aboutRequested);
    menu.exec(e->globalPos());
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Pulsegrid"));
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    (new QVBoxLayout(this))->addWidget(box);
}

// text() reads the line edit at the time of the call, so it gives whatever the box holds, whether
// OK or Cancel closed the dialog.
ManualEntryDialog::ManualEntryDialog(const QString& text, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Pulsegrid"));
    edit_ = new QLineEdit(text, this);
    edit_->setObjectName(QStringLiteral("c1033"));
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edit_);
    layout->addWidget(box);
    // Selects the starting text so that the first key typed replaces all of it.
    edit_->selectAll();
}

QIcon ProgramIcon(int) {
    return QIcon();
}

void OpenHelpPage(const QString&) {}

}  // namespace pulsegrid
