// The About box: the product's wordmark, who makes it and where to find it, and the
// libraries it is built on with their credits. It has no behaviour of its own: OK,
// Escape or the close box end it.
#pragma once

#include <QDialog>

namespace pulsegrid {

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
};

}  // namespace pulsegrid
