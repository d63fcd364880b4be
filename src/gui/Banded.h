// SPDX-License-Identifier: GPL-3.0-or-later
// A sheet of tabs, the tallest part of a window that the style draws whole. The toolkit hands the rows of
// a fill or a line taller than about a hundred to other threads and waits for them all, which costs
// milliseconds on a busy machine however little of it shows; so the sheet's frame is drawn in bands of a
// few dozen rows, each the same drawing clipped. The pixels are the same.
#pragma once

#include <QTabWidget>

class QPaintEvent;

namespace runtime {

// A sheet of tabs whose pages hold nothing: the controls of a tab lie over the sheet. The pages' stack
// is kept hidden, so that a turn of the tab repaints the tab bar and what changes over the sheet, not
// the whole sheet under it. Its frame is drawn in bands.
class SheetWidget : public QTabWidget {
public:
    explicit SheetWidget(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace runtime
