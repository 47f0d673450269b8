#include "TableDocument.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <QTextOption>

namespace selvo::documents {

namespace {

constexpr const char* PageFormat = "Strana %1 od %2";

constexpr double MarginMm = 15.0;
constexpr double CellPaddingMm = 1.0;
constexpr double SectionGapMm = 5.0;
const QColor HeaderRowColour(225, 225, 225);
const QColor RuleColour(150, 150, 150);

QFont DocumentFont(double points, bool bold)
{
    // Arial's metric twin where Arial itself is missing; Qt keeps each substitute once.
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// The body font's glyphs for the characters of the tables' texts, looked up once. With twenty thousand
// rows, shaping every cell (to measure it, and again to draw it) costs more than the rest of the page
// together; the names, numbers and notes of these tables need no shaping beyond one glyph per character,
// so such a text is measured and drawn from this table. Any other text (a character beyond it, or one
// the font lacks) goes the shaped way, with the font's fallbacks.
class GlyphTable final
{
public:
    GlyphTable(const QFont& font, QPaintDevice& device) : m_font(QRawFont::fromFont(QFont(font, &device)))
    {
        if (!m_font.isValid()) {
            return;
        }
        QString all;
        for (char16_t c = 1; c < Size; ++c) {
            all.append(QChar(c));
        }
        const QList<quint32> glyphs = m_font.glyphIndexesForString(all);
        const QList<QPointF> advances = m_font.advancesForGlyphIndexes(glyphs);
        for (qsizetype i = 0; i < glyphs.size() && i + 1 < Size; ++i) {
            m_glyphs[static_cast<std::size_t>(i + 1)] = glyphs[i];
            m_advances[static_cast<std::size_t>(i + 1)] = advances.value(i).x();
        }
    }

    // The text's width, when every character has a glyph here.
    std::optional<double> Width(const QString& text) const
    {
        double width = 0;
        for (const QChar c : text) {
            if (c.unicode() >= Size || m_glyphs[c.unicode()] == 0) {
                return std::nullopt;
            }
            width += m_advances[c.unicode()];
        }
        return width;
    }

    // Adds a text Width() knows to the page's glyphs, its baseline starting at `origin`. They are drawn
    // as one run when the page is done: one text object in the PDF rather than one a cell.
    void Add(QPointF origin, const QString& text)
    {
        double x = origin.x();
        for (const QChar c : text) {
            m_pageGlyphs.push_back(m_glyphs[c.unicode()]);
            m_pagePositions.push_back(QPointF(x, origin.y()));
            x += m_advances[c.unicode()];
        }
    }

    void DrawPage(QPainter& painter)
    {
        if (m_pageGlyphs.isEmpty()) {
            return;
        }
        QGlyphRun run;
        run.setRawFont(m_font);
        run.setGlyphIndexes(m_pageGlyphs);
        run.setPositions(m_pagePositions);
        painter.drawGlyphRun(QPointF(0, 0), run);
        m_pageGlyphs.clear();
        m_pagePositions.clear();
    }

private:
    static constexpr char16_t Size = 0x250; // Latin as far as Latin Extended-B, and the Windows-1250 letters

    QRawFont m_font;
    std::array<quint32, Size> m_glyphs{};
    std::array<double, Size> m_advances{};
    QList<quint32> m_pageGlyphs;
    QList<QPointF> m_pagePositions;
};

// Lays the document out on the device's pages and, given a painter, paints it. The same walk counts the
// pages first and paints them second, so the count on every page is the count painted.
class TablePages final
{
    // A table and, once measured, its rows' heights.
    struct LaidTable
    {
        const DocumentTable* Table;
        std::vector<double> Heights;
    };

public:
    TablePages(const TableDocument& document, QPagedPaintDevice& device)
        : m_document(document), m_device(device), m_title(DocumentFont(16, true)), m_heading(DocumentFont(10, false)),
          m_section(DocumentFont(12, true)), m_body(DocumentFont(9, false)), m_header(DocumentFont(9, true)),
          m_footer(DocumentFont(8, false)), m_bodyMetrics(m_body, &device), m_headerMetrics(m_header, &device),
          m_bodyGlyphs(m_body, device),
          // A print preview records its pages as pictures, which keep a glyph run only as the outlines of
          // its glyphs: a page of them costs megabytes where its texts cost kilobytes.
          m_drawGlyphRuns(device.paintEngine() == nullptr || device.paintEngine()->type() != QPaintEngine::Picture)
    {
        m_pxPerMm = device.logicalDpiY() / 25.4;
        m_width = device.width();
        m_footerHeight = Line(m_footer) + Mm(3);
        m_bottom = device.height() - m_footerHeight;
        m_padding = Mm(CellPaddingMm);
        m_wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);

        for (const DocumentTable& table : document.Tables) {
            m_tables.push_back({&table, {}});
        }
    }

    int Count() { return Walk(nullptr, 0); }
    void Paint(QPainter& painter, int pages) { Walk(&painter, pages); }

private:
    double Mm(double mm) const { return mm * m_pxPerMm; }
    double Line(const QFont& font) const { return QFontMetricsF(font, &m_device).lineSpacing(); }

    double ColumnWidth(const DocumentColumn& column) const { return column.Share * m_width; }

    // A text too wide for its column is laid out in lines: at word boundaries where it can, anywhere
    // where a word alone is too wide.
    bool FitsOneLine(const QString& text, const QFontMetricsF& metrics, double width) const
    {
        if (text.isEmpty()) {
            return true;
        }
        if (&metrics == &m_bodyMetrics) {
            if (const std::optional<double> known = m_bodyGlyphs.Width(text)) {
                return *known <= width;
            }
        }
        return metrics.horizontalAdvance(text) <= width;
    }

    void LayOut(QTextLayout& layout, double width) const
    {
        layout.setTextOption(m_wrap);
        layout.beginLayout();
        double y = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout.endLayout();
    }

    double TextHeight(const QString& text, const QFont& font, const QFontMetricsF& metrics, double width) const
    {
        if (FitsOneLine(text, metrics, width)) {
            return metrics.lineSpacing();
        }
        QTextLayout layout(text, font, &m_device);
        LayOut(layout, width);
        return layout.boundingRect().height();
    }

    void DrawText(QPainter& painter, const QString& text, const QFont& font, const QFontMetricsF& metrics,
                  QPointF topLeft, double width)
    {
        if (FitsOneLine(text, metrics, width)) {
            const QPointF baseline = topLeft + QPointF(0, metrics.ascent());
            if (m_drawGlyphRuns && &metrics == &m_bodyMetrics && m_bodyGlyphs.Width(text)) {
                m_bodyGlyphs.Add(baseline, text);
            } else {
                painter.drawText(baseline, text);
            }
            return;
        }
        QTextLayout layout(text, font, &m_device);
        LayOut(layout, width);
        layout.draw(&painter, topLeft);
    }

    double RowHeight(LaidTable& laid, int row) const
    {
        const DocumentTable& table = *laid.Table;
        if (laid.Heights.empty()) {
            laid.Heights.reserve(static_cast<std::size_t>(table.Rows));
            for (int r = 0; r < table.Rows; ++r) {
                double height = 0;
                for (std::size_t c = 0; c < table.Columns.size(); ++c) {
                    height = std::max(height, TextHeight(table.Cell(r, static_cast<int>(c)), m_body, m_bodyMetrics,
                                                         ColumnWidth(table.Columns[c]) - 2 * m_padding));
                }
                laid.Heights.push_back(height + 2 * m_padding);
            }
        }
        return laid.Heights[static_cast<std::size_t>(row)];
    }

    double HeaderHeight(const DocumentTable& table) const
    {
        double height = 0;
        for (const DocumentColumn& column : table.Columns) {
            height = std::max(
                height, TextHeight(column.Header, m_header, m_headerMetrics, ColumnWidth(column) - 2 * m_padding));
        }
        return height + 2 * m_padding;
    }

    // One row of cells; the header row on grey, every row ruled off below.
    void DrawRow(QPainter& painter, const DocumentTable& table, double y, double height, bool header,
                 const std::function<QString(int column)>& cell)
    {
        if (header) {
            painter.fillRect(QRectF(0, y, m_width, height), HeaderRowColour);
        }
        UseFont(painter, header ? m_header : m_body);
        const QFontMetricsF& metrics = header ? m_headerMetrics : m_bodyMetrics;
        double x = 0;
        for (std::size_t c = 0; c < table.Columns.size(); ++c) {
            const double width = ColumnWidth(table.Columns[c]);
            DrawText(painter, cell(static_cast<int>(c)), header ? m_header : m_body, metrics,
                     QPointF(x + m_padding, y + m_padding), width - 2 * m_padding);
            x += width;
        }
        m_rules.push_back(QLineF(0, y + height, m_width, y + height));
    }

    // Fonts and pens change the PDF's state; with twenty thousand rows each change costs, so each is made
    // only when it differs, and a page's rules are drawn at once at its end.
    void UseFont(QPainter& painter, const QFont& font)
    {
        if (m_currentFont != &font) {
            painter.setFont(font);
            m_currentFont = &font;
        }
    }

    void DrawRules(QPainter& painter)
    {
        painter.setPen(QPen(RuleColour, Mm(0.15)));
        painter.drawLines(m_rules);
        painter.setPen(Qt::black);
        m_rules.clear();
    }

    void DrawHeader(QPainter* painter, const DocumentTable& table, double y, double height)
    {
        if (painter != nullptr) {
            DrawRow(*painter, table, y, height, true,
                    [&table](int column) { return table.Columns[static_cast<std::size_t>(column)].Header; });
        }
    }

    void DrawFooter(QPainter* painter, int page, int pages)
    {
        if (painter == nullptr) {
            return;
        }
        m_bodyGlyphs.DrawPage(*painter);
        DrawRules(*painter);
        UseFont(*painter, m_footer);
        const QRectF area(0, m_device.height() - Line(m_footer), m_width, Line(m_footer));
        painter->drawText(area, Qt::AlignHCenter | Qt::AlignBottom,
                          QString::fromLatin1(PageFormat).arg(QString::number(page), QString::number(pages)));
    }

    int Walk(QPainter* painter, int pages)
    {
        int page = 1;
        double y = 0;
        const auto newPage = [&] {
            if (painter != nullptr) {
                DrawFooter(painter, page, pages);
                m_device.newPage();
            }
            ++page;
            y = 0;
        };

        if (painter != nullptr) {
            painter->setPen(Qt::black);
            UseFont(*painter, m_title);
            painter->drawText(QPointF(0, QFontMetricsF(m_title, &m_device).ascent()), m_document.Title);
        }
        y += Line(m_title) + Mm(1);
        if (painter != nullptr) {
            UseFont(*painter, m_heading);
            const QRectF line(0, y, m_width, Line(m_heading));
            painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter, m_document.HeadingLeft);
            painter->drawText(line, Qt::AlignRight | Qt::AlignVCenter, m_document.HeadingRight);
        }
        y += Line(m_heading) + Mm(SectionGapMm);

        for (LaidTable& laid : m_tables) {
            const DocumentTable& table = *laid.Table;
            // A table without a title starts with its header row.
            const double titleHeight = table.Title.isEmpty() ? 0 : Line(m_section) + Mm(1);
            const double headerHeight = HeaderHeight(table);
            // A table's title stays with its header row and its first row.
            const double start = titleHeight + headerHeight + (table.Rows > 0 ? RowHeight(laid, 0) : 0);
            if (y > 0 && y + start > m_bottom) {
                newPage();
            }
            if (painter != nullptr && !table.Title.isEmpty()) {
                UseFont(*painter, m_section);
                painter->drawText(QPointF(0, y + QFontMetricsF(m_section, &m_device).ascent()), table.Title);
            }
            y += titleHeight;
            DrawHeader(painter, table, y, headerHeight);
            y += headerHeight;
            for (int row = 0; row < table.Rows; ++row) {
                const double height = RowHeight(laid, row);
                if (y + height > m_bottom && y > headerHeight) {
                    newPage();
                    DrawHeader(painter, table, y, headerHeight);
                    y += headerHeight;
                }
                if (painter != nullptr) {
                    DrawRow(*painter, table, y, height, false,
                            [&table, row](int column) { return table.Cell(row, column); });
                }
                y += height;
            }
            y += Mm(SectionGapMm);
        }

        const double totalsHeight = Line(m_heading);
        if (y + totalsHeight > m_bottom) {
            newPage();
        }
        if (painter != nullptr) {
            UseFont(*painter, m_heading);
            painter->drawText(QPointF(0, y + QFontMetricsF(m_heading, &m_device).ascent()), m_document.Closing);
        }
        DrawFooter(painter, page, pages);
        return page;
    }

    const TableDocument& m_document;
    QPagedPaintDevice& m_device;
    QFont m_title;
    QFont m_heading;
    QFont m_section;
    QFont m_body;
    QFont m_header;
    QFont m_footer;
    QFontMetricsF m_bodyMetrics;
    QFontMetricsF m_headerMetrics;
    GlyphTable m_bodyGlyphs;
    bool m_drawGlyphRuns;
    QTextOption m_wrap;
    double m_pxPerMm = 0;
    double m_width = 0;
    double m_bottom = 0;
    double m_footerHeight = 0;
    double m_padding = 0;
    std::vector<LaidTable> m_tables;
    QList<QLineF> m_rules;
    const QFont* m_currentFont = nullptr;
};

} // namespace

void SetTableDocumentPage(QPagedPaintDevice& device)
{
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(MarginMm, MarginMm, MarginMm, MarginMm), QPageLayout::Millimeter));
}

int PaintTableDocument(const TableDocument& document, QPagedPaintDevice& device)
{
    TablePages pages(document, device);
    const int count = pages.Count();
    QPainter painter(&device);
    pages.Paint(painter, count);
    painter.end();
    return count;
}

} // namespace selvo::documents
