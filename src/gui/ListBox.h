// SPDX-License-Identifier: GPL-3.0-or-later
// The list control: one page of rows in columns from a list format, with a vertical scroll bar that
// the browse drives (its thumb tells where the page lies in the file, not a row count). Moving keys,
// typed characters and the scroll bar become events for the browse.
#pragma once

#include "core/ListFormat.h"
#include "core/Picture.h"

#include <QWidget>
#include <functional>
#include <vector>

class QScrollBar;
class QTableView;

namespace runtime {

class ListModel;

class ListBox : public QWidget {
public:
    using Post = std::function<void(int kind, int key)>;
    ListBox(std::vector<ListColumn> columns, double unitX, Post post, QWidget* parent);

    void setRows(const std::vector<std::vector<FieldValue>>& rows);
    int rowCount() const;
    void setSelection(int row); // from 0; -1 for none
    int selection() const;
    int pageSize() const; // how many rows the list shows
    void setThumb(int percent);
    // Highlights the row under a point of the table's viewport; false when there is none.
    bool selectAt(const QPoint& point);
    QTableView* table() const { return m_table; }
    // On the screen: the lower left corner of the highlighted row, or the list's upper left without one.
    QPoint highlightCorner() const;
    std::string cell(int row, int column) const;
    // The highlighted row to the clipboard as a spreadsheet takes it: a line of the column headers and
    // a line of the row's cells, separated by tabs. Nothing when no row is highlighted.
    void copyHighlighted() const;
    // Which columns order the list, each one's header saying so (its tooltip and its description for
    // screen readers) and the pointer over it: a pointing hand where a click orders the list by it, the
    // forbidden sign where it does nothing. A click on a header is posted as HeaderClick either way.
    enum class ColumnOrder { None, Orders, Sorted };
    void setColumnOrders(std::vector<ColumnOrder> orders);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QTableView* m_table;
    QScrollBar* m_scroll;
    ListModel* m_model;
    // The table's current cell follows the highlighted row only while the table has the focus: a
    // screen reader takes the current cell for the focused one.
    void placeCurrent();
    Post m_post;
    std::vector<ColumnOrder> m_orders;
    int m_row = -1; // the highlighted row
    bool m_quiet = false;
    bool m_dragged = false; // the thumb moved since it was taken hold of
};

} // namespace runtime
