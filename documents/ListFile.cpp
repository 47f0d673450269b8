#include "ListFile.h"

namespace selvo::documents {

PrivateFile::PrivateFile(const QString& fileName) : m_fileName(fileName), m_file(fileName)
{
    if (!m_file.open(QIODevice::WriteOnly)) {
        Fail(m_file.errorString());
    }
    // The temporary file becomes the file: its mode is the file's, whatever the umask or an earlier
    // file's mode was.
    if (!m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        Fail(m_file.errorString());
    }
}

void PrivateFile::Fail(const QString& reason)
{
    if (m_file.isOpen()) {
        m_file.cancelWriting();
    }
    throw ListFileError(QStringLiteral("cannot write %1: %2").arg(m_fileName, reason));
}

std::string PrivateFile::WriterPath() const
{
    // The open temporary file itself, not a name beside it: whatever is written there goes, or goes
    // away, with it. The program already needs /proc for its own path.
    return "/proc/self/fd/" + std::to_string(m_file.handle());
}

void PrivateFile::Write(std::string_view bytes)
{
    if (m_file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
        Fail(m_file.errorString());
    }
}

void PrivateFile::Commit()
{
    // A failed write (a full disk, a share gone) leaves the temporary file, which cancelling removes.
    if (m_file.error() != QFileDevice::NoError) {
        Fail(m_file.errorString());
    }
    if (!m_file.commit()) {
        throw ListFileError(QStringLiteral("cannot write %1: %2").arg(m_fileName, m_file.errorString()));
    }
}

bool IsCsvFileName(const QString& fileName)
{
    return fileName.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive);
}

bool IsXlsxFileName(const QString& fileName)
{
    return fileName.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive);
}

} // namespace selvo::documents
