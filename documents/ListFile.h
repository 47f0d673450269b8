#pragma once

#include <exception>
#include <stdexcept>
#include <string>

#include <QSaveFile>
#include <QString>

#include "AnsiText.h"

namespace selvo::documents {

// Why a list's file (the roster, the visit log) could not be made, in one line (Unicode; database texts
// already converted).
class ListFileError final : public std::runtime_error
{
public:
    explicit ListFileError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// Runs a step; its failure becomes a ListFileError that says which step failed.
template <typename Step> auto Guarded(const char* what, Step&& step)
{
    try {
        return step();
    } catch (const ListFileError&) {
        throw;
    } catch (const std::exception& failure) {
        throw ListFileError(QString::fromLatin1(what) + QStringLiteral(": ") + OneLine(failure.what()));
    }
}

// A list's file: names and identity numbers, so readable and writable by its owner only (0600) whatever
// the umask, and written whole or not at all. It goes to a temporary file in the same folder that
// replaces `fileName` only on Commit(); until then the name keeps what it held, and a file given up (an
// exception, a cancel) leaves nothing behind. Failures throw ListFileError ("cannot write FILE: reason").
class PrivateFile final
{
public:
    explicit PrivateFile(const QString& fileName);
    PrivateFile(const PrivateFile&) = delete;
    PrivateFile& operator=(const PrivateFile&) = delete;

    QSaveFile& Device() { return m_file; }
    // A name by which a library that opens its output by name (the spreadsheet writer) writes this file's
    // temporary file, and with it its mode and its fate.
    std::string WriterPath() const;
    void Write(std::string_view bytes);
    void Commit();
    // Gives the file up: "cannot write FILE: reason".
    [[noreturn]] void Fail(const QString& reason);

private:
    QString m_fileName;
    QSaveFile m_file;
};

// Whether a file name asks for a CSV (".csv", any letter case).
bool IsCsvFileName(const QString& fileName);
// Whether a file name asks for an .xlsx workbook (".xlsx", any letter case).
bool IsXlsxFileName(const QString& fileName);

} // namespace selvo::documents
