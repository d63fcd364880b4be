// SPDX-License-Identifier: GPL-3.0-or-later
// A sheet's frame drawn in bands, a list's scroll bar groove copied.
#include "gui/Banded.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QStylePainter>
#include <algorithm>

namespace runtime {

namespace {

// The toolkit keeps a fill on its own thread up to 95 rows at a time.
constexpr int kBand = 64;

// Draws once for each band of what is painted, clipped to it.
template <typename Draw> void inBands(QPainter& painter, const QRegion& region, Draw&& draw) {
    const QRect area = region.boundingRect();
    for (int top = area.top(); top <= area.bottom(); top += kBand) {
        const QRegion band = region & QRect(area.left(), top, area.width(), std::min(kBand, area.bottom() + 1 - top));
        if (band.isEmpty()) {
            continue;
        }
        painter.save();
        painter.setClipRegion(band, Qt::IntersectClip);
        draw();
        painter.restore();
    }
}

// The application's style without the scroll bar's groove, for the scroll bar that copies it beneath.
class WithoutGroove : public QProxyStyle {
public:
    explicit WithoutGroove(QStyle* base) : QProxyStyle(base) {}
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option); bar && control == CC_ScrollBar) {
            QStyleOptionSlider rest = *bar;
            rest.subControls &= ~SC_ScrollBarGroove;
            QProxyStyle::drawComplexControl(control, &rest, painter, widget);
            return;
        }
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }
};

} // namespace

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
    inBands(painter, event->region() & option.rect, [&] { painter.drawPrimitive(QStyle::PE_FrameTabWidget, option); });
}

ListScrollBar::ListScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent),
      m_withoutGroove(new WithoutGroove(QStyleFactory::create(QApplication::style()->name()))) {
    m_withoutGroove->setParent(this);
    setStyle(m_withoutGroove);
}

void ListScrollBar::paintEvent(QPaintEvent* event) {
    // The groove alone, as the style draws it for the scroll bar's size, palette and state.
    QStyleOptionSlider groove;
    initStyleOption(&groove);
    groove.subControls = QStyle::SC_ScrollBarGroove;
    groove.activeSubControls = QStyle::SC_None;
    const qreal ratio = devicePixelRatioF();
    const QString look = QStringLiteral("%1x%2@%3/%4/%5/%6")
                             .arg(width())
                             .arg(height())
                             .arg(ratio)
                             .arg(groove.palette.cacheKey())
                             .arg(int(groove.state))
                             .arg(int(groove.direction));
    auto kept =
        std::find_if(m_grooves.begin(), m_grooves.end(), [&](const auto& entry) { return entry.first == look; });
    if (kept == m_grooves.end()) {
        QPixmap drawn(size() * ratio);
        drawn.setDevicePixelRatio(ratio);
        drawn.fill(Qt::transparent);
        {
            QPainter painter(&drawn);
            m_withoutGroove->baseStyle()->drawComplexControl(QStyle::CC_ScrollBar, &groove, &painter, this);
        }
        // A few looks: at rest, under the pointer, pressed, greyed.
        constexpr std::size_t kLooks = 6;
        if (m_grooves.size() == kLooks) {
            m_grooves.pop_back();
        }
        m_grooves.emplace_front(look, std::move(drawn));
    } else if (kept != m_grooves.begin()) {
        std::rotate(m_grooves.begin(), kept, kept + 1);
    }
    {
        // One rectangle at a time: a copy clipped to a rectangle is a copy of rows.
        QPainter painter(this);
        const QPixmap& drawn = m_grooves.front().second;
        for (const QRect& part : event->region()) {
            painter.setClipRect(part);
            painter.drawPixmap(part, drawn,
                               QRectF(part.x() * ratio, part.y() * ratio, part.width() * ratio, part.height() * ratio));
        }
    }
    // The thumb and the arrows over it, as the scroll bar draws them.
    QScrollBar::paintEvent(event);
}

} // namespace runtime
