// SPDX-License-Identifier: GPL-3.0-or-later
// The list control's model, its drawing and its input.
#include "gui/ListBox.h"

#include "core/Fields.h"
#include "gui/Events.h"
#include "gui/ListReport.h"

#include <QAbstractTableModel>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QWheelEvent>
#include <algorithm>
#include <utility>

namespace runtime {

namespace {

// Keeps the table's horizontal scroll position through a new page or a new highlight: the table
// would bring the highlighted row's first column into view, and the columns the user scrolled to
// are the ones being read.
class KeepAcross {
public:
    explicit KeepAcross(QTableView& table) : m_bar(*table.horizontalScrollBar()), m_value(m_bar.value()) {}
    ~KeepAcross() { m_bar.setValue(m_value); }
    KeepAcross(const KeepAcross&) = delete;
    KeepAcross& operator=(const KeepAcross&) = delete;

private:
    QScrollBar& m_bar;
    int m_value;
};

} // namespace

class ListModel : public QAbstractTableModel {
public:
    ListModel(std::vector<ListColumn> columns, QObject* parent)
        : QAbstractTableModel(parent), m_format(std::move(columns)) {}
    int rowCount(const QModelIndex& = {}) const override { return static_cast<int>(m_cells.size()); }
    int columnCount(const QModelIndex& = {}) const override { return static_cast<int>(m_format.columns().size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) {
            return {};
        }
        const auto& column = m_format.columns()[static_cast<std::size_t>(index.column())];
        if (role == Qt::DisplayRole) {
            return m_cells[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(index.column())];
        }
        if (role == Qt::TextAlignmentRole) {
            return QVariant::fromValue(alignmentOf(column.align));
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) {
            return {};
        }
        const auto& column = m_format.columns()[static_cast<std::size_t>(section)];
        if (role == Qt::DisplayRole) {
            return QString::fromStdString(column.header);
        }
        if (role == Qt::TextAlignmentRole) {
            return QVariant::fromValue(alignmentOf(column.headerAlign));
        }
        if ((role == Qt::ToolTipRole || role == Qt::AccessibleDescriptionRole) &&
            static_cast<std::size_t>(section) < m_orders.size()) {
            switch (m_orders[static_cast<std::size_t>(section)]) {
            case ListBox::ColumnOrder::Sorted:
                return QStringLiteral("Sorted by this column");
            case ListBox::ColumnOrder::Orders:
                return QStringLiteral("Click to order by this column");
            case ListBox::ColumnOrder::None:
                break;
            }
        }
        return {};
    }
    void setOrders(std::vector<ListBox::ColumnOrder> orders) {
        if (orders != m_orders) {
            m_orders = std::move(orders);
            emit headerDataChanged(Qt::Horizontal, 0, std::max(0, columnCount() - 1));
        }
    }
    // A page of as many rows as the one shown changes only the rows that differ, without a reset:
    // the header, the selection and the rows that stay are not drawn again.
    void setRows(const std::vector<std::vector<FieldValue>>& rows) {
        std::vector<std::vector<QString>> page;
        page.reserve(rows.size());
        for (const auto& row : rows) {
            std::vector<QString> cells;
            for (const auto& text : m_format(row)) {
                cells.push_back(QString::fromStdString(text));
            }
            page.push_back(std::move(cells));
        }
        if (page.size() != m_cells.size()) {
            beginResetModel();
            m_cells = std::move(page);
            endResetModel();
            return;
        }
        int first = -1, last = -1;
        for (std::size_t r = 0; r < page.size(); ++r) {
            if (page[r] != m_cells[r]) {
                first = first < 0 ? static_cast<int>(r) : first;
                last = static_cast<int>(r);
            }
        }
        m_cells = std::move(page);
        if (first >= 0) {
            emit dataChanged(index(first, 0), index(last, columnCount() - 1), {Qt::DisplayRole});
        }
    }
    const QString& text(int row, int column) const {
        return m_cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    }
    std::string cell(int row, int column) const {
        return m_cells.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column)).toStdString();
    }
    const std::vector<ListColumn>& columns() const { return m_format.columns(); }

private:
    ListCells m_format;
    std::vector<std::vector<QString>> m_cells;
    std::vector<ListBox::ColumnOrder> m_orders;
};

// Draws a cell with its column's indent, and the column's right border line. The texts are kept laid
// out: laying a text out costs more than the rest of a cell's drawing, and the same dates, names and
// numbers come back page after page.
class ListDelegate : public QStyledItemDelegate {
public:
    ListDelegate(const ListModel& model, double unitX, QObject* parent)
        : QStyledItemDelegate(parent), m_model(model), m_unitX(unitX) {}

    // The texts drawn lately: those of the pages before stay while the last few thousand are drawn.
    const QStaticText& laidOut(const QString& text, const QFont& font) const {
        constexpr qsizetype kKept = 4096;
        if (font != m_font) {
            m_texts.clear();
            m_older.clear();
            m_font = font;
        }
        auto found = m_texts.find(text);
        if (found != m_texts.end()) {
            return *found;
        }
        if (m_texts.size() >= kKept) {
            m_older = std::move(m_texts);
            m_texts.clear();
        }
        if (const auto older = m_older.constFind(text); older != m_older.cend()) {
            return *m_texts.insert(text, *older);
        }
        QStaticText laid(text);
        laid.setTextFormat(Qt::PlainText);
        laid.prepare(QTransform(), font);
        return *m_texts.insert(text, laid);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The text is drawn at the column's indent, without the style's own margins, so that a column
        // as narrow as its picture still shows the whole value.
        const auto& column = m_model.columns()[static_cast<std::size_t>(index.column())];
        const int indent = static_cast<int>(column.indent * m_unitX + 0.5);
        QRect text = option.rect.adjusted(1, 0, -1, 0);
        if (column.align == 'L') {
            text.adjust(indent, 0, 0, 0);
        } else if (column.align != 'C') {
            text.adjust(0, 0, -indent, 0);
        }
        // The painter's state is saved only for a clip: a save for each cell costs as much as its text.
        const bool selected = option.state & QStyle::State_Selected;
        if (selected) {
            painter->fillRect(option.rect, option.palette.highlight());
        }
        painter->setPen(selected ? option.palette.highlightedText().color() : option.palette.text().color());
        const QStaticText& laid = laidOut(m_model.text(index.row(), index.column()), painter->font());
        const QSizeF size = laid.size();
        const Qt::Alignment align = alignmentOf(column.align);
        const double x = align & Qt::AlignRight     ? text.right() + 1 - size.width()
                         : align & Qt::AlignHCenter ? text.left() + (text.width() - size.width()) / 2
                                                    : text.left();
        const bool clipped = size.width() > text.width();
        if (clipped) {
            painter->save();
            painter->setClipRect(text, Qt::IntersectClip);
        }
        painter->drawStaticText(QPointF(x, text.top() + (text.height() - size.height()) / 2), laid);
        if (clipped) {
            painter->restore();
        }
        if (column.rightBorder) {
            painter->setPen(option.palette.mid().color());
            painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        }
    }

private:
    const ListModel& m_model;
    double m_unitX;
    mutable QHash<QString, QStaticText> m_texts, m_older;
    mutable QFont m_font;
};

// The table the rows are drawn in. A row looks the same whether the table has the focus or not (the
// delegate draws no focus), so the focus coming or going repaints no row: a click on a tab takes the
// focus from the list and gives it back, and Tab from the locator gives it to the list.
class ListTable : public QTableView {
public:
    using QTableView::QTableView;

protected:
    void focusInEvent(QFocusEvent* event) override {
        const Unrepainted rows(*viewport());
        QTableView::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override {
        const Unrepainted rows(*viewport());
        QTableView::focusOutEvent(event);
    }

private:
    // Updates asked for meanwhile are let go; the widget is updated as before afterwards, without the
    // whole repaint that enabling its updates again would ask for.
    class Unrepainted {
    public:
        explicit Unrepainted(QWidget& widget) : m_widget(widget), m_was(widget.testAttribute(Qt::WA_UpdatesDisabled)) {
            m_widget.setAttribute(Qt::WA_UpdatesDisabled, true);
        }
        ~Unrepainted() { m_widget.setAttribute(Qt::WA_UpdatesDisabled, m_was); }
        Unrepainted(const Unrepainted&) = delete;
        Unrepainted& operator=(const Unrepainted&) = delete;

    private:
        QWidget& m_widget;
        bool m_was;
    };
};

ListBox::ListBox(std::vector<ListColumn> columns, double unitX, Post post, QWidget* parent)
    : QWidget(parent), m_post(std::move(post)) {
    m_table = new ListTable(this);
    m_model = new ListModel(columns, this);
    m_table->setModel(m_model);
    m_table->setItemDelegate(new ListDelegate(*m_model, unitX, this));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The list is one stop in the window's tab order: Tab leaves it, the arrows move the highlight.
    m_table->setTabKeyNavigation(false);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 4);
    m_table->horizontalHeader()->setHighlightSections(false);
    m_table->horizontalHeader()->setStretchLastSection(false);
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const int section = static_cast<int>(c);
        m_table->horizontalHeader()->setSectionResizeMode(section, columns[c].resizable ? QHeaderView::Interactive
                                                                                        : QHeaderView::Fixed);
        m_table->setColumnWidth(section, static_cast<int>(columns[c].width * unitX + 0.5));
    }
    m_scroll = new QScrollBar(Qt::Vertical, this);
    m_scroll->setRange(0, 100);
    m_scroll->setPageStep(10);
    m_table->installEventFilter(this);
    m_table->viewport()->installEventFilter(this);
    // The pointer over a header tells whether a click there orders the list.
    QHeaderView* header = m_table->horizontalHeader();
    header->setSectionsClickable(true);
    header->viewport()->setMouseTracking(true);
    header->viewport()->installEventFilter(this);
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) { m_post(event::HeaderClick, section); });
    setFocusProxy(m_table);
    connect(m_scroll, &QScrollBar::actionTriggered, this, [this](int action) {
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            m_post(event::ScrollDown, 0);
            break;
        case QAbstractSlider::SliderSingleStepSub:
            m_post(event::ScrollUp, 0);
            break;
        case QAbstractSlider::SliderPageStepAdd:
            m_post(event::PageDown, 0);
            break;
        case QAbstractSlider::SliderPageStepSub:
            m_post(event::PageUp, 0);
            break;
        case QAbstractSlider::SliderToMinimum:
            m_post(event::ScrollTop, 0);
            break;
        case QAbstractSlider::SliderToMaximum:
            m_post(event::ScrollBottom, 0);
            break;
        default:
            break;
        }
    });
    // Only a drag places the list: a click on the thumb that lets go where it took hold moves nothing.
    connect(m_scroll, &QScrollBar::sliderPressed, this, [this] { m_dragged = false; });
    connect(m_scroll, &QScrollBar::sliderMoved, this, [this] { m_dragged = true; });
    connect(m_scroll, &QScrollBar::sliderReleased, this, [this] {
        if (m_dragged) {
            m_post(event::ScrollDrag, m_scroll->value());
        }
    });
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!m_quiet && current.isValid()) {
                    m_row = current.row();
                    m_post(event::NewSelection, 0);
                }
            });
}

void ListBox::resizeEvent(QResizeEvent*) {
    const int bar = m_scroll->sizeHint().width();
    m_table->setGeometry(0, 0, width() - bar, height());
    m_scroll->setGeometry(width() - bar, 0, bar, height());
}

void ListBox::setRows(const std::vector<std::vector<FieldValue>>& rows) {
    const KeepAcross keep(*m_table);
    m_quiet = true;
    m_model->setRows(rows);
    m_row = -1;
    m_quiet = false;
}

int ListBox::rowCount() const {
    return m_model->rowCount();
}

void ListBox::setSelection(int row) {
    const KeepAcross keep(*m_table);
    m_quiet = true;
    QItemSelectionModel* selection = m_table->selectionModel();
    if (row < 0 || row >= m_model->rowCount()) {
        m_row = -1;
        selection->clearSelection();
    } else {
        m_row = row;
        selection->select(m_model->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    placeCurrent();
    m_quiet = false;
}

void ListBox::placeCurrent() {
    const KeepAcross keep(*m_table);
    const bool quiet = std::exchange(m_quiet, true);
    QItemSelectionModel* selection = m_table->selectionModel();
    const int column = std::max(0, selection->currentIndex().column());
    const QModelIndex current = m_table->hasFocus() && m_row >= 0 ? m_model->index(m_row, column) : QModelIndex();
    if (current != selection->currentIndex()) {
        selection->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    }
    m_quiet = quiet;
}

int ListBox::selection() const {
    return m_row;
}

int ListBox::pageSize() const {
    // Measured from the list's own size as the table will lay itself out, not from the viewport, which
    // the table resizes only later when its horizontal scroll bar comes or goes.
    const int frame = 2 * m_table->frameWidth();
    const int width = this->width() - m_scroll->sizeHint().width() - frame;
    const QHeaderView* header = m_table->horizontalHeader();
    int height = this->height() - frame - std::max(header->minimumHeight(), header->sizeHint().height());
    if (m_table->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn ||
        (m_table->horizontalScrollBarPolicy() == Qt::ScrollBarAsNeeded && header->length() > width)) {
        height -= m_table->horizontalScrollBar()->sizeHint().height();
    }
    const int rowHeight = m_table->verticalHeader()->defaultSectionSize();
    return std::max(1, height / std::max(1, rowHeight));
}

void ListBox::setThumb(int percent) {
    const QSignalBlocker block(m_scroll);
    m_scroll->setValue(percent);
}

bool ListBox::selectAt(const QPoint& point) {
    const int row = m_table->rowAt(point.y());
    if (row < 0) {
        return false;
    }
    if (row != selection()) {
        setSelection(row);
        m_post(event::NewSelection, 0);
    }
    return true;
}

std::string ListBox::cell(int row, int column) const {
    return m_model->cell(row, column);
}

void ListBox::copyHighlighted() const {
    const int row = selection();
    if (row < 0) {
        return;
    }
    // A control character never goes onto the clipboard: a tab or a line end inside a cell would split
    // it, a NUL end it for the program it is pasted into. Each becomes a space.
    const auto clean = [](std::string text) {
        return utf8::withoutControls(std::move(text));
    };
    std::string header, line;
    for (int column = 0; column < m_model->columnCount(); ++column) {
        const char* separator = column ? "\t" : "";
        header += separator + clean(m_model->columns()[static_cast<std::size_t>(column)].header);
        line += separator + clean(m_model->cell(row, column));
    }
    QGuiApplication::clipboard()->setText(QString::fromStdString(header + "\n" + line + "\n"));
}

void ListBox::setColumnOrders(std::vector<ColumnOrder> orders) {
    m_orders = orders;
    m_model->setOrders(std::move(orders));
}

bool ListBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_table->horizontalHeader()->viewport()) {
        if (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter) {
            const QPoint at = event->type() == QEvent::MouseMove
                                  ? static_cast<QMouseEvent*>(event)->pos()
                                  : m_table->horizontalHeader()->viewport()->mapFromGlobal(QCursor::pos());
            const int section = m_table->horizontalHeader()->logicalIndexAt(at);
            const bool orders = section >= 0 && static_cast<std::size_t>(section) < m_orders.size() &&
                                m_orders[static_cast<std::size_t>(section)] != ColumnOrder::None;
            m_table->horizontalHeader()->viewport()->setCursor(orders ? Qt::PointingHandCursor : Qt::ForbiddenCursor);
        }
        return false;
    }
    if ((event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) && watched == m_table) {
        placeCurrent(); // before the table hears of it, so that it finds its current cell in place
    }
    if (event->type() == QEvent::KeyPress && watched == m_table) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Up:
            m_post(event::ScrollUp, 0);
            return true;
        case Qt::Key_Down:
            m_post(event::ScrollDown, 0);
            return true;
        case Qt::Key_PageUp:
            m_post(event::PageUp, 0);
            return true;
        case Qt::Key_PageDown:
            m_post(event::PageDown, 0);
            return true;
        case Qt::Key_Home:
            m_post(event::ScrollTop, 0);
            return true;
        case Qt::Key_End:
            m_post(event::ScrollBottom, 0);
            return true;
        default:
            break;
        }
        // A character is a code point, one of two UTF-16 units or of one.
        const auto typed = key->text().toUcs4();
        if (typed.size() == 1 && QChar::isPrint(static_cast<char32_t>(typed[0])) &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            m_post(event::Character, static_cast<int>(typed[0]));
            return true;
        }
    }
    if (event->type() == QEvent::Wheel && watched == m_table->viewport()) {
        const int steps = static_cast<QWheelEvent*>(event)->angleDelta().y() / 120;
        for (int i = 0; i < std::abs(steps); ++i) {
            m_post(steps > 0 ? event::ScrollUp : event::ScrollDown, 0);
        }
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress && watched == m_table->viewport()) {
        // The browse decides where the highlight goes; a click only says which row was meant.
        selectAt(static_cast<QMouseEvent*>(event)->pos());
        m_table->setFocus(Qt::MouseFocusReason);
        return true;
    }
    return false;
}

QPoint ListBox::highlightCorner() const {
    if (m_row < 0 || m_row >= rowCount()) {
        return m_table->viewport()->mapToGlobal(QPoint(0, 0));
    }
    const QRect row = m_table->visualRect(m_table->model()->index(m_row, 0));
    return m_table->viewport()->mapToGlobal(QPoint(std::max(0, row.left()), row.bottom()));
}

} // namespace runtime
