// SPDX-License-Identifier: GPL-3.0-or-later
// A sheet's frame, drawn in bands.
#include "gui/Banded.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QStyleOption>
#include <QStylePainter>
#include <algorithm>

namespace runtime {

namespace {

// The toolkit fills up to 95 rows at a time on the thread that paints.
constexpr int kBand = 64;

// Draws what is painted of the whole, one rectangle at a time: clipped to a rectangle that holds all of
// the whole, once; to one that holds a part, once for each band of it.
template <typename Draw> void inBands(QPainter& painter, const QRegion& region, const QRect& whole, Draw&& draw) {
    const auto clipped = [&](const QRect& clip) {
        painter.save();
        painter.setClipRect(clip, Qt::IntersectClip);
        draw();
        painter.restore();
    };
    for (const QRect& part : region) {
        if (part.contains(whole)) {
            clipped(part);
            continue;
        }
        const QRect area = part & whole;
        for (int top = area.top(); top <= area.bottom(); top += kBand) {
            clipped(QRect(area.left(), top, area.width(), std::min(kBand, area.bottom() + 1 - top)));
        }
    }
}

} // namespace

SheetWidget::SheetWidget(QWidget* parent) : QTabWidget(parent) {
    if (auto* pages = findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        pages->hide();
    }
}

void SheetWidget::paintEvent(QPaintEvent* event) {
    if (documentMode()) {
        QTabWidget::paintEvent(event);
        return;
    }
    // The frame around the pane as QTabWidget draws it, band by band of each part to paint.
    QStylePainter painter(this);
    QStyleOptionTabWidgetFrame option;
    initStyleOption(&option);
    option.rect = style()->subElementRect(QStyle::SE_TabWidgetTabPane, &option, this);
    inBands(painter, event->region(), option.rect, [&] { painter.drawPrimitive(QStyle::PE_FrameTabWidget, option); });
}

} // namespace runtime
