/*
 * Implements the guest dialog. Four line edits and a description memo are each bound to a GuestZQ
 * field and write typed text into the row at once. The row's values come back into the editors
 * whenever GuestDS reports a reload, a record move or a change made from elsewhere. The m_showing
 * and m_putting flags stop these two directions from feeding each other. Each edit is checked on
 * every change for column length and a valid JMBG, with red marks and a shared status line. An
 * identity-card watch fills the edits, and OK hands the entry to the registration workflow and
 * acts on its outcome.
 */
#include "GuestForm.h"

#include <algorithm>
#include <exception>
#include <tuple>

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include "AnsiText.h"
#include "Clock.h"
#include "ErrorReport.h"
#include "Hourglass.h"
#include "IdCardLine.h"
#include "IdCardWatch.h"
#include "Jmbg.h"
#include "Transliteration.h"
#include "TavrinReserveGuestDM.h"
#include "WorkflowTexts.h"

namespace selvo::ui {

namespace {

QFont Face(int pixelSize)
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    return font;
}

// Only a row that is being edited or inserted takes values. PutIntoField and the card fill both
// check this.
bool Editing(const data::TZQuery& query)
{
    return query.State() == data::DataSetState::Edit || query.State() == data::DataSetState::Insert;
}

// The description's lines end in CR LF in the row, as the installation's other programs write them.
QString MemoText(const QPlainTextEdit& memo)
{
    QString text = memo.toPlainText();
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text;
}

// A mark the porter sees on an edit (red text) and its reason as the tip; an empty reason takes it off.
void MarkEdit(QLineEdit& edit, const QString& reason)
{
    // The default palette comes first, so an edit that was marked before and is now fine goes back
    // to normal text.
    edit.setPalette(QPalette());
    if (!reason.isEmpty()) {
        QPalette marked = edit.palette();
        marked.setColor(QPalette::Text, Qt::red);
        edit.setPalette(marked);
    }
    edit.setToolTip(reason);
    edit.setProperty("marked", !reason.isEmpty());
}

QString EditorText(const QWidget* editor)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(editor)) {
        return line->text();
    }
    // Any editor that is not a QLineEdit is taken to be the memo. m_bindings holds only these two
    // kinds.
    return MemoText(*static_cast<const QPlainTextEdit*>(editor));
}

} // namespace

TGuestForm::TGuestForm(data::TTavrinReserveGuestDM& dm, QWidget* parent)
    : TGuestForm(dm, workflows::TheSystemClock(), parent)
{
}

TGuestForm::TGuestForm(data::TTavrinReserveGuestDM& dm, const workflows::Clock& clock, QWidget* parent)
    : TGuestForm(dm, clock, workflows::IdCardOptions(), parent)
{
}

TGuestForm::TGuestForm(data::TTavrinReserveGuestDM& dm, const workflows::Clock& clock,
                       const workflows::IdCardOptions& idCard, QWidget* parent)
    : QDialog(parent), m_dm(dm), m_registration(dm, clock), m_idCard(idCard)
{
    // The order matters: the controls and bindings come first, then the listener, then ShowFields,
    // so the first values shown are the row's.
    CreateControls();
    FormCreate();
    m_dm.GuestDS.AddListener(*this);
    ShowFields();
    // m_idCard.Jmbg is passed both to the watch and to GuestFillFromCard. ReadAgainOnKey runs only
    // once m_idCardWatch has been set.
    m_idCardWatch = WatchIdCards(*this, m_idCard.Reader, m_idCard.Jmbg, [this](const idcard::CardReading& reading) {
        IdCardRead(reading);
        if (m_idCardWatch) {
            ReadAgainOnKey(*this, *m_idCardWatch);
        }
    });
}

TGuestForm::~TGuestForm()
{
    // Removed first, so that no notice about the row reaches a form that is being torn down.
    m_dm.GuestDS.RemoveListener(*this);
    // The edits go after this object's members: nothing they say on their way may reach it.
    for (const Binding& binding : m_bindings) {
        binding.Editor->disconnect(this);
    }
}

void TGuestForm::FormCreate()
{
    setWindowTitle(QStringLiteral("Gost"));
}

QLineEdit* TGuestForm::AddEdit(const char* name, const char* labelName, const char* label, int top, data::TField& field)
{
    auto* caption = new QLabel(documents::FromAnsi(label), this);
    caption->setObjectName(QString::fromLatin1(labelName));
    caption->move(8, top - 16);
    caption->adjustSize();
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(8, top, 200, 24);
    // Limited to the column's size. A card's value may raise this limit for a while, and
    // CheckEdits lowers it again.
    edit->setMaxLength(field.Size());
    caption->setBuddy(edit);
    m_bindings.push_back({edit, &field});
    // Typing goes into the row at once, as a data-bound edit does.
    connect(edit, &QLineEdit::textEdited, this, [this, &field](const QString& text) { PutIntoField(field, text); });
    return edit;
}

void TGuestForm::CreateControls()
{
    setObjectName(QStringLiteral("GuestForm"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFont(Face(13));
    setFixedSize(336, 413);

    m_lnameDBE = AddEdit("lnameDBE", "Label2", "Prezime*:", 24, m_dm.GuestZQlastname);
    m_fnameDBE = AddEdit("fnameDBE", "Label1", "Ime*:", 72, m_dm.GuestZQfirstname);
    m_personalDBE = AddEdit("personalDBE", "Label3", "JMBG*:", 120, m_dm.GuestZQpersonalidentificator);
    m_regcodeDBE = AddEdit("regcodeDBE", "Label4", "Broj li\xe8ne karte:", 168, m_dm.GuestZQregcode);

    auto* descCaption = new QLabel(QStringLiteral("Opis:"), this);
    descCaption->setObjectName(QStringLiteral("Label5"));
    descCaption->move(8, 200);
    descCaption->adjustSize();
    m_descDBM = new QPlainTextEdit(this);
    m_descDBM->setObjectName(QStringLiteral("descDBM"));
    m_descDBM->setGeometry(8, 216, 320, 121);
    m_descDBM->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_descDBM->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_descDBM->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_descDBM->setTabChangesFocus(true); // Tab moves on; Enter starts a new line
    m_bindings.push_back({m_descDBM, &m_dm.GuestZQdescription});
    // The memo offers only textChanged, which setPlainText also emits. The m_showing check stops
    // the row from being written back while it is being shown.
    connect(m_descDBM, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_showing) {
            PutIntoField(m_dm.GuestZQdescription, MemoText(*m_descDBM));
        }
    });

    auto* bevel = new QFrame(this);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(8, 348, 320, 2);

    m_cancelButton = new QPushButton(documents::FromAnsi("&Otka\x9ei"), this);
    m_cancelButton->setObjectName(QStringLiteral("CancelButton"));
    m_cancelButton->setGeometry(232, 356, 95, 48);
    m_cancelButton->setFont(Face(16));
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });

    m_okButton = new QPushButton(QStringLiteral("&U redu"), this);
    m_okButton->setObjectName(QStringLiteral("OkButton"));
    m_okButton->setGeometry(132, 356, 95, 48);
    m_okButton->setFont(Face(16));
    m_okButton->setDefault(true);
    connect(m_okButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });

    setTabOrder(m_lnameDBE, m_fnameDBE);
    setTabOrder(m_fnameDBE, m_personalDBE);
    setTabOrder(m_personalDBE, m_regcodeDBE);
    setTabOrder(m_regcodeDBE, m_descDBM);
    setTabOrder(m_descDBM, m_cancelButton);
    setTabOrder(m_cancelButton, m_okButton);
    m_lnameDBE->setFocus();

    m_idCardLine = AddIdCardLine(*this, 8, 320);
    // Any text change checks the marks again. The JMBG warning on the line comes only when the
    // JMBG edit finishes, through editingFinished (focus leaving it or Enter).
    for (QLineEdit* edit : {m_lnameDBE, m_fnameDBE, m_personalDBE, m_regcodeDBE}) {
        connect(edit, &QLineEdit::textChanged, this, [this] { CheckEdits(false); });
    }
    connect(m_personalDBE, &QLineEdit::editingFinished, this, [this] { CheckEdits(true); });
    for (const workflows::GuestField field :
         {workflows::GuestField::LastName, workflows::GuestField::FirstName,
          workflows::GuestField::PersonalIdentificator, workflows::GuestField::RegCode}) {
        // Only the porter's typing counts as an edit since the card fill, and only typing is
        // folded.
        connect(&Edit(field), &QLineEdit::textEdited, this, [this, field] {
            m_editedSinceFill = true;
            FoldTyped(field);
        });
    }

    // The dialog is centred once, at construction, on the primary screen's available area.
    if (const QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

workflows::GuestEntry TGuestForm::Entry() const
{
    // In order: last name, first name, JMBG, card number, and the description with CR LF line
    // ends.
    return {documents::ToAnsi(m_lnameDBE->text()), documents::ToAnsi(m_fnameDBE->text()),
            documents::ToAnsi(m_personalDBE->text()), documents::ToAnsi(m_regcodeDBE->text()),
            documents::ToAnsi(MemoText(*m_descDBM))};
}

void TGuestForm::OkButtonClick()
{
    try {
        // The card is locked first: another desk writing it keeps this one waiting, under the hourglass.
        const workflows::GuestAcceptance acceptance = [this] {
            const Hourglass hourglass;
            return m_registration.OkButtonClick(Entry());
        }();
        switch (acceptance) {
        case workflows::GuestAcceptance::FieldsMissing:
            ShowPlainMessage(std::string(workflows::MissingFieldsText));
            return;
        case workflows::GuestAcceptance::TooLong:
            // Entry() is read a second time to find which field is too long. If none is found, no
            // message is shown.
            if (const auto tooLong = m_registration.FirstTooLong(Entry())) {
                Edit(tooLong->Field).setFocus();
                ShowPlainMessage(workflows::TooLongText(*tooLong));
            }
            return;
        case workflows::GuestAcceptance::Refused:
            // The visit start reads the lists again and tells the porter.
            QDialog::reject();
            return;
        case workflows::GuestAcceptance::Accepted:
            accept();
            return;
        }
    } catch (const data::DatabaseError& failure) {
        ShowErrorReport(failure.what());
        // The visit may be written and its row is gone: "U redu" again could write a second one.
        if (failure.OutcomeUnknown()) {
            // Calls QDialog::reject rather than this class's reject, so the registration is not
            // cancelled.
            QDialog::reject();
        }
    } catch (const std::exception& failure) {
        ShowErrorReport(failure.what());
    } catch (...) {
        ShowErrorReport("Unknown error");
    }
}

void TGuestForm::IdCardRead(const idcard::CardReading& reading)
{
    const workflows::GuestCardFill fill = workflows::GuestFillFromCard(reading, m_idCard.Jmbg);
    // The same card read again (the service restarted with it in the reader) never undoes the porter's edits.
    const auto values = [](const workflows::GuestCardFill& f) {
        return std::tie(f.LastName, f.FirstName, f.PersonalIdentificator, f.RegCode);
    };
    // A reading with the same four values as the last fill, after the porter has typed, is ignored
    // entirely, the status line included.
    if (fill.Fill && m_lastFill && values(*m_lastFill) == values(fill) && m_editedSinceFill) {
        return;
    }
    // The values go only into a row that is being edited or inserted. Otherwise only the status
    // and the checks below run.
    if (fill.Fill && Editing(m_dm.GuestZQ)) {
        m_lastFill = fill;
        m_editedSinceFill = false;
        const auto put = [this](QLineEdit& edit, data::TField& field, const std::optional<std::string>& bytes) {
            if (!bytes) {
                return; // the porter's typing stays
            }
            const QString text = documents::FromAnsi(*bytes);
            // A value longer than its column is shown in full; the line asks the porter to shorten it.
            edit.setMaxLength(std::max(field.Size(), static_cast<int>(text.size())));
            edit.setText(text);
            PutIntoField(field, text);
        };
        put(*m_lnameDBE, m_dm.GuestZQlastname, fill.LastName);
        put(*m_fnameDBE, m_dm.GuestZQfirstname, fill.FirstName);
        put(*m_personalDBE, m_dm.GuestZQpersonalidentificator, fill.PersonalIdentificator);
        put(*m_regcodeDBE, m_dm.GuestZQregcode, fill.RegCode);
    }
    m_cardStatus = fill.Status;
    // warnOnLine is true, so an invalid JMBG from a card is said on the line at once.
    CheckEdits(true);
}

void TGuestForm::CheckEdits(bool warnOnLine)
{
    const workflows::GuestEntry entry = Entry();
    for (const workflows::GuestField field :
         {workflows::GuestField::LastName, workflows::GuestField::FirstName,
          workflows::GuestField::PersonalIdentificator, workflows::GuestField::RegCode}) {
        QLineEdit& edit = Edit(field);
        const int column = m_registration.Column(field).Size();
        // The check counts the bytes of the encoded text, not the characters shown.
        const bool fits = documents::ToAnsi(edit.text()).size() <= static_cast<std::size_t>(column);
        // A card's value shown in full raised the limit: typing is held to the column again once it fits.
        if (fits && edit.maxLength() > column) {
            edit.setMaxLength(column);
        }
        QString reason;
        if (!fits) {
            reason = documents::FromAnsi(workflows::TooLongText({field, column}));
        } else if (field == workflows::GuestField::PersonalIdentificator && !entry.PersonalIdentificator.empty() &&
                   !idcard::IsJmbg(entry.PersonalIdentificator)) {
            reason = documents::FromAnsi(workflows::JmbgInvalidText);
        }
        MarkEdit(edit, reason);
    }
    // While the porter types, the line warning can only go away: it clears as soon as the JMBG is
    // empty or valid, and it appears only with warnOnLine.
    const bool jmbgInvalid = !entry.PersonalIdentificator.empty() && !idcard::IsJmbg(entry.PersonalIdentificator);
    if (!jmbgInvalid) {
        m_jmbgWarning = false;
    } else if (warnOnLine) {
        m_jmbgWarning = true;
    }
    ShowLine();
}

QLineEdit& TGuestForm::Edit(workflows::GuestField field) const
{
    switch (field) {
    case workflows::GuestField::FirstName:
        return *m_fnameDBE;
    case workflows::GuestField::PersonalIdentificator:
        return *m_personalDBE;
    case workflows::GuestField::RegCode:
        return *m_regcodeDBE;
    case workflows::GuestField::LastName:
        break;
    }
    // LastName, and any value not listed, fall back to the last-name edit.
    return *m_lnameDBE;
}

void TGuestForm::FoldTyped(workflows::GuestField field)
{
    QLineEdit& edit = Edit(field);
    const std::u32string typed = edit.text().toStdU32String();
    bool folded = false;
    const std::u32string folding = idcard::FoldForWindows1250(typed, folded);
    // Nothing is done when the flag stays off and the text comes back unchanged.
    if (!folded && folding == typed) {
        return;
    }
    // A decomposed letter typed (C and a combining caron) is put together, and said nothing of.
    const int cursor = edit.cursorPosition() + static_cast<int>(folding.size()) - static_cast<int>(typed.size());
    const QString text = QString::fromStdU32String(folding);
    edit.setText(text);
    // Clamped so the cursor can never land outside the new text.
    edit.setCursorPosition(std::clamp(cursor, 0, static_cast<int>(text.size())));
    // setText does not emit textEdited, so the folded text is written to the field here.
    PutIntoField(m_registration.Column(field), text);
    if (folded) {
        m_typingNotice = std::string(workflows::GuestFieldName(field)) + std::string(workflows::TypedFoldedText);
        ShowLine();
    }
}

void TGuestForm::ShowLine()
{
    // The card status, the typing notice and the JMBG warning are joined with spaces. An empty
    // result hides the line.
    std::string text = m_cardStatus.value_or(std::string());
    if (!m_typingNotice.empty()) {
        text += text.empty() ? "" : " ";
        text += m_typingNotice;
    }
    if (m_jmbgWarning) {
        text += text.empty() ? "" : " ";
        text += workflows::JmbgInvalidText;
    }
    if (text.empty()) {
        HideIdCardLine(*this, *m_idCardLine);
    } else {
        ShowIdCardLine(*this, *m_idCardLine, text);
    }
}

void TGuestForm::CancelButtonClick()
{
    m_registration.CancelButtonClick();
    QDialog::reject();
}

void TGuestForm::reject()
{
    // Esc and the close box both come through reject(), so they cancel the registration just as
    // the Cancel button does.
    CancelButtonClick();
}

void TGuestForm::PutIntoField(data::TField& field, const QString& text)
{
    // Nothing is written while the row is being shown, or while it is neither being edited nor
    // inserted.
    if (m_showing || !Editing(m_dm.GuestZQ)) {
        return;
    }
    const std::string bytes = documents::ToAnsi(text);
    // m_putting makes FieldChanged ignore the notice this write raises, so the edit keeps its own
    // text and cursor.
    m_putting = true;
    // Called from the edits' signals: nothing may unwind through Qt.
    try {
        if (bytes.empty()) {
            // Empty text clears the field rather than storing an empty string.
            field.Clear();
        } else {
            field.SetAsString(bytes);
        }
    } catch (const std::exception& failure) {
        ShowErrorReport(failure.what());
    }
    m_putting = false;
}

// The row's values into the edits, leaving alone an edit that already shows its value (so typing
// keeps its cursor).
void TGuestForm::ShowFields()
{
    m_showing = true;
    for (const Binding& binding : m_bindings) {
        const QString value = documents::FromAnsi(binding.Field->AsString());
        // Editors that already show the value are skipped, so the one being typed in keeps its
        // cursor.
        if (EditorText(binding.Editor) == value) {
            continue;
        }
        if (auto* line = qobject_cast<QLineEdit*>(binding.Editor)) {
            line->setText(value);
        } else {
            QString lines = value;
            // The row's CR LF line ends go back to the plain newlines the memo uses.
            lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            static_cast<QPlainTextEdit*>(binding.Editor)->setPlainText(lines);
        }
    }
    m_showing = false;
}

void TGuestForm::RowsReloaded(data::TDataSource&)
{
    ShowFields();
}

void TGuestForm::CurrentRowChanged(data::TDataSource&)
{
    ShowFields();
}

// Only what another hand put into the row; the edits' own typing stays as typed (the description may
// hold more than its column keeps).
void TGuestForm::FieldChanged(data::TDataSource&, const data::TField&)
{
    if (!m_putting) {
        ShowFields();
    }
}

} // namespace selvo::ui
