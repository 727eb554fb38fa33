// The strip across the top of the main window: the program's icon, a column of four
// dots, the product name and a subtitle over a white-to-blue gradient, closed by a
// black line. It paints itself in fixed colours whatever the theme; when it widens,
// only the gradient and the line grow. Its context menu offers the About box.
#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

namespace pulsegrid {

class TitleBanner : public QWidget {
    Q_OBJECT
public:
    explicit TitleBanner(QWidget* parent = nullptr);

    // The smaller line under the product name; empty (the start) draws nothing.
    void setSubtitle(const QString& subtitle);
    QString subtitle() const { return subtitle_; }

    static QString title();

signals:
    // The user chose "&About Pulsegrid..." from the banner's context menu.
    void aboutRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QString subtitle_;
    QIcon icon_;
};

}  // namespace pulsegrid
