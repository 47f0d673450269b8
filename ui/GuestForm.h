#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>

#include "GuestRegistration.h"
#include "IdCardFill.h"
#include "TDataSource.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace selvo::data {
class TField;
class TTavrinReserveGuestDM;
} // namespace selvo::data

namespace selvo::workflows {
class Clock;
}

namespace selvo::idcard {
class IdCardWatch;
struct CardReading;
} // namespace selvo::idcard

namespace selvo::ui {

// The guest registration dialog "Gost" over the appended row of GuestZQ (through GuestDS): last name,
// first name, personal number, identity card number, description. Enter in a single-line edit
// accepts, Enter in the description adds a line, Esc and the close box cancel (the row is discarded).
// Accepting checks the fields, stamps the start time, writes the row and sets GuestAccepted. Create it
// on the stack and exec() it; a database error goes to the general error report and the dialog stays
// open with the row still being inserted. While it is open, an identity card put into a reader (the
// settings' IdCardReader) fills the names and the card number (and the JMBG with IdCardJmbg), and a line
// below the controls says what the card gave. UI thread only.
class TGuestForm final : public QDialog, private data::DataSourceListener
{
    Q_OBJECT

public:
    TGuestForm(data::TTavrinReserveGuestDM& dm, QWidget* parent = nullptr);
    // With another clock for the start time (tests).
    TGuestForm(data::TTavrinReserveGuestDM& dm, const workflows::Clock& clock, QWidget* parent = nullptr);
    // With the identity-card reader the settings give.
    TGuestForm(data::TTavrinReserveGuestDM& dm, const workflows::Clock& clock, const workflows::IdCardOptions& idCard,
               QWidget* parent = nullptr);
    ~TGuestForm() override;
    TGuestForm(const TGuestForm&) = delete;
    TGuestForm& operator=(const TGuestForm&) = delete;

    // The texts in the edits now, Windows-1250 bytes.
    workflows::GuestEntry Entry() const;

    void FormCreate();
    void OkButtonClick();
    void CancelButtonClick();
    // A card reading, on the UI thread: fills the edits (all the card fills, or none) and the card line.
    void IdCardRead(const idcard::CardReading& reading);

public slots:
    // Esc and the close box: the same as "&Otkaži".
    void reject() override;

private:
    struct Binding
    {
        QWidget* Editor;
        data::TField* Field;
    };

    void CreateControls();
    QLineEdit* AddEdit(const char* name, const char* labelName, const char* label, int top, data::TField& field);
    void ShowFields();
    void PutIntoField(data::TField& field, const QString& text);
    // Marks each edit longer than its column (and gives it back its column's limit once it fits), and the
    // JMBG when it is none; the line warns of the JMBG once the porter has left it.
    void CheckEdits(bool warnOnLine);
    QLineEdit& Edit(workflows::GuestField field) const;
    // A letter the database lacks, typed, is put as the nearest it has (ñ as n), and the line says so.
    void FoldTyped(workflows::GuestField field);
    // The line: the JMBG's warning while it holds, else what the last card said, else nothing.
    void ShowLine();

    void RowsReloaded(data::TDataSource& source) override;
    void CurrentRowChanged(data::TDataSource& source) override;
    void FieldChanged(data::TDataSource& source, const data::TField& field) override;

    data::TTavrinReserveGuestDM& m_dm;
    workflows::GuestRegistration m_registration;
    std::vector<Binding> m_bindings;
    bool m_showing = false; // the edits are being filled from the row
    bool m_putting = false; // an edit's text is going into the row

    // Owned by their Qt parents.
    QLineEdit* m_lnameDBE = nullptr;
    QLineEdit* m_fnameDBE = nullptr;
    QLineEdit* m_personalDBE = nullptr;
    QLineEdit* m_regcodeDBE = nullptr;
    QPlainTextEdit* m_descDBM = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_okButton = nullptr;
    QLabel* m_idCardLine = nullptr;
    std::optional<std::string> m_cardStatus; // what the last card reading said
    bool m_jmbgWarning = false;
    std::string m_typingNotice;                         // the last letters folded as they were typed
    std::optional<workflows::GuestCardFill> m_lastFill; // what the last card filled
    bool m_editedSinceFill = false;                     // the porter typed into an edit since

    const workflows::IdCardOptions m_idCard;
    // Last: it stops before anything its readings reach goes.
    std::unique_ptr<idcard::IdCardWatch> m_idCardWatch;
};

} // namespace selvo::ui
