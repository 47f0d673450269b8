#include "XlsxTempFiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <zip.h>

// libxlsxwriter opens its files through these functions of its own and of minizip, called through the
// dynamic linker: the definitions below come first in the program, keep the files here while a table is
// being made (XlsxTempFiles::Scope) and pass every other call on to the library's own.
extern "C" {
FILE* lxw_tmpfile(char* tmpdir);
zipFile zipOpen(const char* pathname, int append);
int zipClose(zipFile file, const char* global_comment);
int zipOpenNewFileInZip4_64(zipFile file, const char* filename, const zip_fileinfo* zipfi, const void* extrafield_local,
                            uInt size_extrafield_local, const void* extrafield_global, uInt size_extrafield_global,
                            const char* comment, int method, int level, int raw, int windowBits, int memLevel,
                            int strategy, const char* password, uLong crcForCrypting, uLong versionMadeBy,
                            uLong flagBase, int zip64);
}

namespace selvo::workflows {

namespace {

thread_local XlsxTempFiles* current = nullptr;

template <typename Function> Function Next(Function, const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

std::string TemporaryFailure(const std::string& folder, int error)
{
    if (error == ENOSPC || error == EDQUOT) {
        return "nema dovoljno mesta za privremene datoteke u " + folder;
    }
    return "a temporary file in " + folder + ": " + std::strerror(error);
}

} // namespace

// One temporary file: an unnamed file in the temporary folder behind a stream of the C library, so that
// the library reads and writes it as any other and every write and close comes here.
struct XlsxTempFiles::File
{
    XlsxTempFiles* Owner = nullptr;
    std::string Folder;
    int Fd = -1; // none when it could not be made: its bytes are dropped
    FILE* Stream = nullptr;
    std::uint64_t Position = 0;
    std::uint64_t Size = 0;
    bool Open = true;
};

struct XlsxLibraryCalls
{
    using File = XlsxTempFiles::File;

    static ssize_t Read(void* cookie, char* buffer, std::size_t size)
    {
        File& file = *static_cast<File*>(cookie);
        if (file.Fd < 0) {
            return 0;
        }
        ssize_t got = 0;
        do {
            got = ::read(file.Fd, buffer, size);
        } while (got < 0 && errno == EINTR);
        if (got > 0) {
            file.Position += static_cast<std::uint64_t>(got);
        }
        return got;
    }

    static ssize_t Write(void* cookie, const char* bytes, std::size_t size)
    {
        File& file = *static_cast<File*>(cookie);
        XlsxTempFiles& owner = *file.Owner;
        // After a failure nothing written counts: the bytes go nowhere, quickly.
        if (file.Fd < 0 || !owner.m_failure.empty()) {
            return static_cast<ssize_t>(size);
        }
        for (std::size_t done = 0; done < size;) {
            const ssize_t put = ::write(file.Fd, bytes + done, size - done);
            if (put < 0 && errno == EINTR) {
                continue;
            }
            if (put <= 0) {
                owner.Fail(TemporaryFailure(file.Folder, put < 0 ? errno : ENOSPC));
                return static_cast<ssize_t>(size);
            }
            done += static_cast<std::size_t>(put);
            file.Position += static_cast<std::uint64_t>(put);
        }
        if (file.Position > file.Size) {
            owner.m_current += file.Position - file.Size;
            file.Size = file.Position;
            owner.m_peak = std::max(owner.m_peak, owner.m_current);
        }
        return static_cast<ssize_t>(size);
    }

    static int Seek(void* cookie, off64_t* offset, int whence)
    {
        File& file = *static_cast<File*>(cookie);
        if (file.Fd < 0) {
            *offset = 0;
            return 0;
        }
        const off64_t at = ::lseek64(file.Fd, *offset, whence);
        if (at < 0) {
            return -1;
        }
        *offset = at;
        file.Position = static_cast<std::uint64_t>(at);
        return 0;
    }

    static int Close(void* cookie)
    {
        File& file = *static_cast<File*>(cookie);
        if (file.Fd >= 0) {
            ::close(file.Fd);
            file.Fd = -1;
        }
        file.Open = false;
        file.Owner->m_current -= file.Size;
        return 0;
    }

    static FILE* OpenTemporary(XlsxTempFiles& owner, const char* folder) { return owner.OpenTemporary(folder); }

    static zipFile OpenZip(XlsxTempFiles& owner, const char* path, int append)
    {
        zlib_filefunc64_def functions = {};
        fill_fopen64_filefunc(&functions);
        zipWrite = functions.zwrite_file;
        zipCloseFile = functions.zclose_file;
        functions.zwrite_file = ZipWrite;
        functions.zclose_file = ZipCloseFile;
        functions.opaque = &owner;
        owner.m_zip = zipOpen2_64(path, append, nullptr, &functions);
        if (owner.m_zip == nullptr) {
            owner.Fail(std::strerror(errno));
        }
        return owner.m_zip;
    }

    static void ZipClosed(XlsxTempFiles& owner, zipFile zip)
    {
        if (owner.m_zip == zip) {
            owner.m_zip = nullptr;
        }
    }

    // A part is packed from the temporary file opened last that is still open.
    static void PartBegun(XlsxTempFiles& owner, const char* name)
    {
        const File* from = nullptr;
        for (auto file = owner.m_files.rbegin(); file != owner.m_files.rend() && from == nullptr; ++file) {
            if ((*file)->Open) {
                from = file->get();
            }
        }
        owner.m_parts.emplace_back(name, from);
    }

    // The zip's file is written through minizip's own functions; a failure is kept and not shown to it.
    static uLong (*zipWrite)(voidpf, voidpf, const void*, uLong);
    static int (*zipCloseFile)(voidpf, voidpf);

    static uLong ZipWrite(voidpf opaque, voidpf stream, const void* bytes, uLong size)
    {
        auto& owner = *static_cast<XlsxTempFiles*>(opaque);
        if (owner.m_failure.empty() && zipWrite(opaque, stream, bytes, size) != size) {
            owner.Fail(std::strerror(errno));
        }
        return size;
    }

    static int ZipCloseFile(voidpf opaque, voidpf stream)
    {
        auto& owner = *static_cast<XlsxTempFiles*>(opaque);
        if (zipCloseFile(opaque, stream) != 0) {
            owner.Fail(std::strerror(errno));
        }
        return 0;
    }
};

uLong (*XlsxLibraryCalls::zipWrite)(voidpf, voidpf, const void*, uLong) = nullptr;
int (*XlsxLibraryCalls::zipCloseFile)(voidpf, voidpf) = nullptr;

XlsxTempFiles::XlsxTempFiles() = default;

XlsxTempFiles::~XlsxTempFiles()
{
    CloseAll();
}

XlsxTempFiles::Scope::Scope(XlsxTempFiles& files) : m_outer(current)
{
    current = &files;
}

XlsxTempFiles::Scope::~Scope()
{
    current = m_outer;
}

void XlsxTempFiles::Fail(const std::string& why)
{
    if (m_failure.empty()) {
        m_failure = why;
    }
}

FILE* XlsxTempFiles::OpenTemporary(const char* folder)
{
    auto file = std::make_unique<File>();
    file->Owner = this;
    const char* const environment = std::getenv("TMPDIR");
    file->Folder = folder != nullptr && *folder != '\0'             ? folder
                   : environment != nullptr && *environment != '\0' ? environment
                                                                    : "/tmp";
    // A file without a name: nothing of it stays in the folder, whatever becomes of the program.
    file->Fd = ::open(file->Folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (file->Fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        std::string name = file->Folder + "/selvo-xlsx.XXXXXX";
        file->Fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (file->Fd >= 0) {
            ::unlink(name.c_str());
        }
    }
    if (file->Fd < 0) {
        Fail(TemporaryFailure(file->Folder, errno));
    }
    const cookie_io_functions_t io = {XlsxLibraryCalls::Read, XlsxLibraryCalls::Write, XlsxLibraryCalls::Seek,
                                      XlsxLibraryCalls::Close};
    file->Stream = fopencookie(file.get(), "w+", io);
    if (file->Stream == nullptr) {
        if (file->Fd >= 0) {
            ::close(file->Fd);
        }
        Fail("a temporary file cannot be opened: " + std::string(std::strerror(errno)));
        return nullptr;
    }
    std::setvbuf(file->Stream, nullptr, _IOFBF, 64 * 1024);
    m_files.push_back(std::move(file));
    return m_files.back()->Stream;
}

std::vector<XlsxTempFiles::Part> XlsxTempFiles::PackedParts() const
{
    std::vector<Part> parts;
    for (const auto& [name, file] : m_parts) {
        parts.push_back({name, file != nullptr ? file->Size : 0});
    }
    return parts;
}

void XlsxTempFiles::CloseAll()
{
    for (const std::unique_ptr<File>& file : m_files) {
        if (file->Open) {
            std::fclose(file->Stream);
        }
    }
    if (m_zip != nullptr) {
        // The zip's file goes with it; what it holds is given up with the table.
        zipClose(m_zip, nullptr);
        m_zip = nullptr;
    }
}

} // namespace selvo::workflows

using selvo::workflows::XlsxLibraryCalls;
using selvo::workflows::XlsxTempFiles;

FILE* lxw_tmpfile(char* tmpdir)
{
    if (XlsxTempFiles* const files = selvo::workflows::current) {
        return XlsxLibraryCalls::OpenTemporary(*files, tmpdir);
    }
    static const auto next = selvo::workflows::Next(&lxw_tmpfile, "lxw_tmpfile");
    return next != nullptr ? next(tmpdir) : nullptr;
}

zipFile zipOpen(const char* pathname, int append)
{
    if (XlsxTempFiles* const files = selvo::workflows::current) {
        return XlsxLibraryCalls::OpenZip(*files, pathname, append);
    }
    static const auto next = selvo::workflows::Next(&zipOpen, "zipOpen");
    return next != nullptr ? next(pathname, append) : nullptr;
}

int zipClose(zipFile file, const char* global_comment)
{
    static const auto next = selvo::workflows::Next(&zipClose, "zipClose");
    if (XlsxTempFiles* const files = selvo::workflows::current) {
        XlsxLibraryCalls::ZipClosed(*files, file);
    }
    return next != nullptr ? next(file, global_comment) : ZIP_INTERNALERROR;
}

// libxlsxwriter packs the workbook at zlib's default level, which spends most of a long log's time
// compressing hundreds of megabytes of sheet XML: this passes the call on at the fastest level, three
// times faster for a file about a quarter larger, read the same. Where the library carries minizip within
// itself, it is never called and the default stays.
int zipOpenNewFileInZip4_64(zipFile file, const char* filename, const zip_fileinfo* zipfi, const void* extrafield_local,
                            uInt size_extrafield_local, const void* extrafield_global, uInt size_extrafield_global,
                            const char* comment, int method, int level, int raw, int windowBits, int memLevel,
                            int strategy, const char* password, uLong crcForCrypting, uLong versionMadeBy,
                            uLong flagBase, int zip64)
{
    static const auto next = selvo::workflows::Next(&zipOpenNewFileInZip4_64, "zipOpenNewFileInZip4_64");
    if (next == nullptr) {
        return ZIP_INTERNALERROR;
    }
    if (XlsxTempFiles* const files = selvo::workflows::current) {
        XlsxLibraryCalls::PartBegun(*files, filename);
    }
    return next(file, filename, zipfi, extrafield_local, size_extrafield_local, extrafield_global,
                size_extrafield_global, comment, method, level == Z_DEFAULT_COMPRESSION ? Z_BEST_SPEED : level, raw,
                windowBits, memLevel, strategy, password, crcForCrypting, versionMadeBy, flagBase, zip64);
}
