#include "IdCardLine.h"

#include <QDialog>
#include <QLabel>
#include <QKeySequence>
#include <QMetaObject>
#include <QShortcut>

#include "AnsiText.h"
#include "IdCardWatch.h"

namespace selvo::ui {

QLabel* AddIdCardLine(QDialog& dialog, int left, int width)
{
    auto* line = new QLabel(&dialog);
    line->setObjectName(QStringLiteral("IdCardLine"));
    const int height = line->fontMetrics().height() + 4;
    line->setGeometry(left, dialog.height(), width, height);
    line->hide();
    return line;
}

void ShowIdCardLine(QDialog& dialog, QLabel& line, const std::string& text)
{
    line.setText(documents::FromAnsi(text));
    if (line.isHidden()) {
        dialog.setFixedSize(dialog.width(), line.y() + line.height() + 4);
        line.show();
    }
}

void HideIdCardLine(QDialog& dialog, QLabel& line)
{
    if (!line.isHidden()) {
        line.hide();
        dialog.setFixedSize(dialog.width(), line.y());
    }
}

void ReadAgainOnKey(QDialog& dialog, idcard::IdCardWatch& watch)
{
    auto* key = new QShortcut(QKeySequence(Qt::Key_F5), &dialog);
    key->setObjectName(QStringLiteral("IdCardReadAgain"));
    QObject::connect(key, &QShortcut::activated, &dialog, [&watch] { watch.ReadAgain(); });
}

std::unique_ptr<idcard::IdCardWatch> WatchIdCards(QObject& receiver, const std::string& readerSetting, bool withJmbg,
                                                  std::function<void(const idcard::CardReading&)> onUiThread)
{
    if (idcard::ReadingSwitchedOff(readerSetting)) {
        return nullptr;
    }
    QObject* target = &receiver;
    return std::make_unique<idcard::IdCardWatch>(
        readerSetting, withJmbg, [target, onUiThread = std::move(onUiThread)](const idcard::CardReading& reading) {
            // Posted to the receiver: dropped with it, and the watch ends before it does.
            QMetaObject::invokeMethod(
                target, [onUiThread, reading] { onUiThread(reading); }, Qt::QueuedConnection);
        });
}

} // namespace selvo::ui
