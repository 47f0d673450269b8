#include "WorkerReplyBox.h"

#include <QGuiApplication>
#include <QMessageBox>

#include "AnsiText.h"

namespace selvo::ui {

void WorkerReplyBox::ShowError(const std::string& text, const std::string& caption)
{
    QMessageBox box(QMessageBox::Critical, documents::FromAnsi(caption), documents::FromAnsi(text), QMessageBox::Ok);
    box.setObjectName(BoxObjectName);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    // The action's hourglass covers every window of the program; over the box the operator is asked
    // for something, so it gets the arrow until it is dismissed.
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    box.exec();
    QGuiApplication::restoreOverrideCursor();
}

} // namespace selvo::ui
