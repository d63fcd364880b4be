// SPDX-License-Identifier: GPL-3.0-or-later
// The tall parts of a window that the style draws whole: a sheet's frame and a list's scroll bar. The
// toolkit hands the rows of a fill or a line taller than about a hundred to other threads and waits for
// them all, which costs milliseconds on a busy machine however little of it shows. So the sheet's frame
// is drawn in bands of a few dozen rows, each the same drawing clipped, and the scroll bar's groove is
// drawn once per look and copied, which is a copy of rows on the spot. The pixels are the same.
#pragma once

#include <QPixmap>
#include <QScrollBar>
#include <QTabWidget>
#include <deque>
#include <utility>

class QPaintEvent;
class QProxyStyle;

namespace runtime {

// A sheet of tabs whose frame is drawn in bands.
class SheetWidget : public QTabWidget {
public:
    explicit SheetWidget(QWidget* parent) : QTabWidget(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A scroll bar whose groove is copied from a drawing kept for each of its last few looks; the style
// draws the thumb and the arrows over it as the scroll bar always has, pressed or under the pointer.
class ListScrollBar : public QScrollBar {
public:
    ListScrollBar(Qt::Orientation orientation, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QProxyStyle* m_withoutGroove;
    std::deque<std::pair<QString, QPixmap>> m_grooves; // the latest first
};

} // namespace runtime
