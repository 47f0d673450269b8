#pragma once

#include <functional>

#include <QString>

class QPagedPaintDevice;
class QPrinter;
class QWidget;

namespace selvo::ui {

// Qt's print preview of a document over `parent`, A4 portrait, modal: from there the porter prints on any
// printer the system knows or saves a PDF. `paint` paints it again whenever the page set-up changes,
// always from the rows already read. With `print`, the preview only shows: its print keeps the porter's
// choices (printer or file, copies) on the printer, closes the preview and hands the printer to `print`,
// and the preview's own pages are never printed. Returns when the preview is closed (and `print` has
// returned). UI thread only.
void PreviewTableDocument(QWidget* parent, const QString& objectName, const QString& title,
                          const std::function<void(QPagedPaintDevice&)>& paint,
                          const std::function<void(QPrinter&)>& print = {});

// The file the porter chose with "Print to File" in the print dialog, or empty when the print goes to a
// printer. Such a file is the program's to write (0600, whole or not at all): Qt's own would take the
// umask.
QString PrintFileName(const QPrinter& printer);

} // namespace selvo::ui
