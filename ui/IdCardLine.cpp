#include "IdCardLine.h"

#include <QDialog>
#include <QLabel>
#include <QKeySequence>
#include <QMetaObject>
#include <QShortcut>
#include <QTimer>

#include "AnsiText.h"
#include "IdCardWatch.h"
#include "PushSleeper.h"

namespace selvo::ui {

namespace {

// A reading that comes while the window waits for a card's lock (the dialog's confirmation is under way)
// would change the dialog beneath it and send its search meanwhile: it is handed on once the wait is over.
void HandOn(QObject& target, const std::function<void(const idcard::CardReading&)>& onUiThread,
            const idcard::CardReading& reading)
{
    if (PushSleeper::Serving()) {
        QTimer::singleShot(20, &target, [&target, onUiThread, reading] { HandOn(target, onUiThread, reading); });
        return;
    }
    onUiThread(reading);
}

} // namespace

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
                target, [target, onUiThread, reading] { HandOn(*target, onUiThread, reading); }, Qt::QueuedConnection);
        });
}

} // namespace selvo::ui
