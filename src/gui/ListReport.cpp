// SPDX-License-Identifier: GPL-3.0-or-later
// Painting a list report on a printer.
#include "gui/ListReport.h"

#include "core/Picture.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryFile>
#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace runtime {

// Paints rows of text as a paged table through a QPainter on a QPrinter, measuring the columns
// first and repeating the heading on each page. begin() fixes the output name, then layOut()
// settles font, widths and rows per page before startPage() draws with them. add() paints one row
// at a time and opens a new page when the current one is full; end() or abort() closes the job. A
// non-null m_painter marks a report under way: without one, add() and abort() do nothing and end()
// returns false.
Qt::Alignment alignmentOf(char align) {
    switch (align) {
    case 'R':
    case 'D':
        return Qt::AlignRight | Qt::AlignVCenter;
    case 'C':
        return Qt::AlignHCenter | Qt::AlignVCenter;
    default:
        return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

namespace {

constexpr double kPointSize = 9;
constexpr double kSmallestPointSize = 4;

// The wider of picture and header, counted in characters: a picture 8 wide under the header
// "Amount" gives 8. A picture that does not parse counts as 0, leaving the header to decide.
int characters(const ListColumn& column) {
    const auto picture = Picture::parse(column.picture);
    return std::max(picture ? picture->width() : 0, static_cast<int>(column.header.size()));
}

// Numbers and dates are written in digits, each wider than the average letter.
bool inDigits(const ListColumn& column) {
    const auto picture = Picture::parse(column.picture);
    return picture && picture->kind() != Picture::Kind::Text;
}

} // namespace

ListReport::ListReport(QPrinter& printer, std::vector<ListColumn> columns, Heading heading)
    : m_printer(printer), m_columns(std::move(columns)), m_heading(std::move(heading)) {}

ListReport::~ListReport() {
    // end() and abort() both reset the painter, so a report already closed is not given up a
    // second time.
    if (m_painter) {
        abort();
    }
}

bool ListReport::begin() {
    if (m_printer.outputFormat() == QPrinter::PdfFormat && !m_printer.outputFileName().isEmpty()) {
        m_target = m_printer.outputFileName();
        // The temporary file lies in the target's own directory, so the rename in end() stays
        // within one file system.
        QTemporaryFile temporary(QFileInfo(m_target).absoluteDir().filePath(".tovask-print-XXXXXX.pdf"));
        // The object goes out of scope at the end of this block, long before the painter has
        // written the file; with auto-removal on, the file would go with it.
        temporary.setAutoRemove(false);
        if (!temporary.open()) {
            m_target.clear();
            return false;
        }
        m_temporary = temporary.fileName();
        m_printer.setOutputFileName(m_temporary);
    }
    m_painter = std::make_unique<QPainter>();
    if (!m_painter->begin(&m_printer)) {
        m_painter.reset();
        if (!m_temporary.isEmpty()) {
            QFile::remove(m_temporary);
            // The caller's printer gets its own file name back, as it also does in end() and
            // abort().
            m_printer.setOutputFileName(m_target);
        }
        return false;
    }
    layOut();
    startPage();
    return true;
}

// The columns as wide as their pictures and headers need in the report's font, the font made smaller
// until the columns fit across the page.
void ListReport::layOut() {
    m_pageWidth = m_printer.width();
    m_pageHeight = m_printer.height();
    QFont base = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    double size = kPointSize;
    for (;;) {
        m_font = base;
        m_font.setPointSizeF(size);
        m_bold = m_font;
        m_bold.setBold(true);
        const QFontMetricsF metrics(m_font, &m_printer);
        const QFontMetricsF boldMetrics(m_bold, &m_printer);
        // The sample holds 62 characters: 26 capitals, 26 small letters and 10 digits.
        const double average =
            metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789") / 62.0;
        m_gap = average * 1.5;
        m_width.clear();
        double total = 0;
        const double digit = std::max(average, metrics.horizontalAdvance(QStringLiteral("0")));
        for (const auto& column : m_columns) {
            // With an average of 10, a digit of 12 and a gap of 15, a numeric picture 8 wide needs
            // 96; if its bold header measures 70, the column becomes 96 + 15 = 111. The header is
            // measured in bold because startPage() draws it so.
            const double width = std::max((inDigits(column) ? digit : average) * characters(column),
                                          boldMetrics.horizontalAdvance(QString::fromStdString(column.header))) +
                                 m_gap;
            m_width.push_back(width);
            total += width;
        }
        if (total <= m_pageWidth || size <= kSmallestPointSize) {
            // Only at the smallest font can the columns still be too wide. They then shrink in
            // proportion: a total of 1250 on a page of 1000 multiplies each width by 0.8, and
            // drawCell() shortens what no longer fits.
            if (total > m_pageWidth) {
                for (double& width : m_width) {
                    width *= m_pageWidth / total;
                }
            }
            m_rowHeight = metrics.height() * 1.3;
            break;
        }
        // Scales the font by the overshoot: size 9 with a total of 1200 on a page of 1000 gives
        // 7.5 - 0.05 = 7.45. The small extra step keeps the size falling on each pass even where
        // font metrics do not shrink evenly, so the loop reaches a fit or the smallest size.
        size = std::max(kSmallestPointSize, size * m_pageWidth / total - 0.05);
    }
    m_left.clear();
    double left = 0;
    for (double width : m_width) {
        m_left.push_back(left);
        left += width;
    }
    m_titleFont = m_bold;
    m_titleFont.setPointSizeF(m_font.pointSizeF() * 1.4);
    // Every page has the same heading, so each holds as many rows, and the count of rows gives the pages'.
    m_perPage = std::max(1, static_cast<int>((m_pageHeight - headingHeight()) / m_rowHeight));
    const std::int64_t rows = std::max<std::int64_t>(m_heading.rows, 0);
    // Rounds up: 85 rows at 42 a page give (85 + 41) / 42 = 3 pages. An unknown or zero count
    // gives 1.
    m_pages = static_cast<int>(std::max<std::int64_t>(1, (rows + m_perPage - 1) / m_perPage));
}

// Adds up the same vertical steps that startPage() takes while drawing. A change to one must be
// made in the other, or the last rows run past the page's bottom or leave space unused.
double ListReport::headingHeight() const {
    const QFontMetricsF title(m_titleFont, &m_printer);
    double y = title.height() * 1.2;
    if (!m_heading.scope.empty()) {
        y += m_rowHeight;
    }
    y += m_rowHeight * 1.5; // the figures
    y += m_rowHeight;       // the column headers
    return y + m_rowHeight * 0.2;
}

void ListReport::startPage() {
    // Starting the painter already opened the first page, so only later ones ask for a new one.
    if (m_page > 0) {
        m_printer.newPage();
    }
    ++m_page;
    m_onPage = 0;
    m_pages = std::max(m_pages, m_page); // more rows than were counted, added meanwhile
    QPainter& painter = *m_painter;
    const QFontMetricsF title(m_titleFont, &m_printer);
    double y = 0;
    painter.setFont(m_titleFont);
    const QRectF titleLine(0, y, m_pageWidth, title.height());
    painter.drawText(titleLine, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(m_heading.title));
    painter.setFont(m_font);
    painter.drawText(titleLine, Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(m_heading.date));
    y += title.height() * 1.2;
    if (!m_heading.scope.empty()) {
        painter.drawText(QRectF(0, y, m_pageWidth, m_rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         QString::fromStdString(m_heading.scope));
        y += m_rowHeight;
    }
    QStringList figures;
    for (const auto& figure : m_heading.figures) {
        figures << QString::fromStdString(figure);
    }
    const QRectF figureLine(0, y, m_pageWidth, m_rowHeight);
    painter.drawText(figureLine, Qt::AlignLeft | Qt::AlignVCenter, figures.join("     "));
    painter.drawText(figureLine, Qt::AlignRight | Qt::AlignVCenter,
                     QObject::tr("Page %1 of %2").arg(m_page).arg(m_pages));
    y += m_rowHeight * 1.5;
    painter.setFont(m_bold);
    for (std::size_t c = 0; c < m_columns.size(); ++c) {
        drawCell(static_cast<int>(c), y, m_columns[c].header, true);
    }
    y += m_rowHeight;
    painter.drawLine(QPointF(0, y), QPointF(m_left.back() + m_width.back(), y));
    painter.setFont(m_font);
    m_y = y + m_rowHeight * 0.2;
}

// Half the gap is left free on each side: a column at 100, 111 wide with a gap of 15, has its text
// between 107.5 and 203.5. The text is measured in the painter's current font, so the caller sets
// bold or normal beforehand.
void ListReport::drawCell(int column, double top, const std::string& text, bool header) {
    const auto& described = m_columns[static_cast<std::size_t>(column)];
    const char align = header ? described.headerAlign : described.align;
    const QRectF cell(m_left[static_cast<std::size_t>(column)] + m_gap / 2, top,
                      m_width[static_cast<std::size_t>(column)] - m_gap, m_rowHeight);
    const QFontMetricsF metrics(m_painter->font(), &m_printer);
    const QString shown =
        metrics.elidedText(QString::fromStdString(text), Qt::ElideRight, cell.width(), Qt::TextSingleLine);
    m_painter->drawText(cell, static_cast<int>(alignmentOf(align)), shown);
}

void ListReport::add(const std::vector<std::string>& cells) {
    if (!m_painter) {
        return;
    }
    // The page is turned when a further row arrives, not when the last one fits, so a report that
    // exactly fills its page is not followed by an empty one.
    if (m_onPage == m_perPage) {
        startPage();
    }
    ++m_onPage;
    for (std::size_t c = 0; c < m_columns.size(); ++c) {
        // A row with fewer cells than columns leaves the rest blank; surplus cells are ignored.
        drawCell(static_cast<int>(c), m_y, c < cells.size() ? cells[c] : std::string(), false);
    }
    m_y += m_rowHeight;
}

bool ListReport::end() {
    if (!m_painter) {
        return false;
    }
    // Ending the painter completes the output, so it must come before the file is renamed.
    const bool ended = m_painter->end();
    m_painter.reset();
    if (m_temporary.isEmpty()) {
        return ended;
    }
    m_printer.setOutputFileName(m_target);
    std::error_code failed;
    if (ended) {
        // The finished report takes the file's place in one step, with the permissions of the file it
        // replaces, or those a new file gets (the temporary file is readable by its owner only).
        namespace fs = std::filesystem;
        const fs::path target = m_target.toStdString();
        // The process's mask can be read only by setting it, hence the call that puts it back. A
        // mask of 022 turns 0666 into 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        const fs::perms permissions =
            fs::exists(target) ? fs::status(target).permissions() : static_cast<fs::perms>(0666 & ~mask);
        fs::permissions(m_temporary.toStdString(), permissions, failed);
        fs::rename(m_temporary.toStdString(), target, failed);
    }
    if (!ended || failed) {
        QFile::remove(m_temporary);
        return false;
    }
    return true;
}

void ListReport::abort() {
    if (!m_painter) {
        return;
    }
    if (m_temporary.isEmpty()) {
        // Must come before the painter ends, which would otherwise complete the job. A PDF needs
        // no cancelling, since its temporary file is deleted below.
        m_printer.abort(); // a printer's job is cancelled
    }
    m_painter->end();
    m_painter.reset();
    if (!m_temporary.isEmpty()) {
        QFile::remove(m_temporary);
        m_printer.setOutputFileName(m_target);
    }
}

} // namespace runtime
