/*
 * Builds a modal print preview over a high-resolution printer that carries the title and the table
 * document page, painting every page through the caller's callback. When a print callback is
 * given, a paint request aimed at an engine other than the preview's picture engine only sets a
 * flag. Once the dialog returns, that same printer goes to the print callback.
 */
#include "DocumentPreview.h"

#include <QPaintEngine>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include "TableDocument.h"

namespace selvo::ui {

void PreviewTableDocument(QWidget* parent, const QString& objectName, const QString& title,
                          const std::function<void(QPagedPaintDevice&)>& paint,
                          const std::function<void(QPrinter&)>& print)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(title);
    documents::SetTableDocumentPage(printer);
    QPrintPreviewDialog preview(&printer, parent);
    preview.setObjectName(objectName);
    preview.setWindowTitle(title);
    bool printChosen = false;
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&](QPrinter* target) {
        // The preview paints its pages on a picture engine of its own; any other engine is the print.
        if (print && target->paintEngine()->type() != QPaintEngine::Picture) {
            printChosen = true;
            return;
        }
        paint(*target);
    });
    preview.exec();
    // Runs only after exec() has returned, so the dialog is already closed when the print callback
    // gets the printer.
    if (printChosen) {
        print(printer);
    }
}

QString PrintFileName(const QPrinter& printer)
{
    return printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName() : QString();
}

} // namespace selvo::ui
