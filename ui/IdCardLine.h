#pragma once

#include <functional>
#include <memory>
#include <string>

class QDialog;
class QLabel;
class QObject;

namespace selvo::idcard {
class IdCardWatch;
struct CardReading;
} // namespace selvo::idcard

namespace selvo::ui {

// The identity-card line of a dialog ("IdCardLine"): below the described controls, hidden until a card has
// something to say; the dialog grows by its height when it first shows, and nothing else moves.
QLabel* AddIdCardLine(QDialog& dialog, int left, int width);
// Shows the text (Windows-1250 bytes) on the line.
void ShowIdCardLine(QDialog& dialog, QLabel& line, const std::string& text);
// Hides the line again, and the dialog takes back its height.
void HideIdCardLine(QDialog& dialog, QLabel& line);

// F5 in the dialog reads the cards in the watch's readers again.
void ReadAgainOnKey(QDialog& dialog, idcard::IdCardWatch& watch);

// A watch of the readers the setting names, whose readings reach `onUiThread` on the receiver's thread, and
// only while the watch lives; none when the setting switches reading off. Without `withJmbg` no reading
// carries the JMBG. UI thread only.
std::unique_ptr<idcard::IdCardWatch> WatchIdCards(QObject& receiver, const std::string& readerSetting, bool withJmbg,
                                                  std::function<void(const idcard::CardReading&)> onUiThread);

} // namespace selvo::ui
