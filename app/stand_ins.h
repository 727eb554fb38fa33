// Temporary stand-ins for the banner, the About box, the manual entry dialog, the
// pictures and the help page, until their own files land.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QLineEdit>
#include <QString>
#include <QWidget>

namespace pulsegrid {

class TitleBanner : public QWidget {
    Q_OBJECT
public:
    explicit TitleBanner(QWidget* parent = nullptr);
    void setSubtitle(const QString& text) {
        subtitle_ = text;
        update();
    }

signals:
    void aboutRequested();

protected:
    void paintEvent(QPaintEvent*) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    QString subtitle_;
};

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
};

class ManualEntryDialog : public QDialog {
    Q_OBJECT
public:
    ManualEntryDialog(const QString& text, QWidget* parent = nullptr);
    QString text() const { return edit_->text(); }

private:
    QLineEdit* edit_;
};

QIcon ProgramIcon(int id);
void OpenHelpPage(const QString& section);

}  // namespace pulsegrid
