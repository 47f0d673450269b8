#pragma once

#include <functional>
#include <vector>

#include <QString>

class QPagedPaintDevice;

namespace selvo::documents {

// A column of a document's table and its share of the page's width.
struct DocumentColumn
{
    QString Header;
    double Share;
};

// One table: an optional title above it, its columns, and its cells' texts by row and column.
struct DocumentTable
{
    QString Title;
    std::vector<DocumentColumn> Columns;
    int Rows = 0;
    std::function<QString(int row, int column)> Cell;
};

// The printed lists of the desk (the roster, the visit log): a title, a line under it with a text on the
// left and one on the right, the tables, and a closing line.
struct TableDocument
{
    QString Title;
    QString HeadingLeft;
    QString HeadingRight;
    std::vector<DocumentTable> Tables;
    QString Closing;
};

// The page these documents are laid out for: A4 portrait with 15 mm margins.
void SetTableDocumentPage(QPagedPaintDevice& device);

// Paints the document on the device's pages, from its first page on; each page numbered "Strana i od n",
// and a table that goes on over a page break starts the next page with its header row. A table's title
// stays with its header row and first row. Long texts wrap within their column. Returns the number of
// pages. UI thread only.
int PaintTableDocument(const TableDocument& document, QPagedPaintDevice& device);

} // namespace selvo::documents
