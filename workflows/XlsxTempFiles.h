#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace selvo::workflows {

// The files libxlsxwriter opens while it makes a workbook, held here rather than by the library: its
// temporary files (each sheet's rows, then each part of the package as it is packed) and the zip it packs
// them into. The library does not check a write to its temporary files, and when packing fails it leaves
// its files open; here every write is checked, the room the temporary files take is counted, and whatever
// the library left open is closed. A failed write is kept here and never shown to the library, so that it
// goes on without a word on standard error and the table reports the one reason.
// The library's calls come here only while a Scope of this object lives on the calling thread. One thread.
class XlsxTempFiles final
{
public:
    XlsxTempFiles();
    // Closes whatever is still open.
    ~XlsxTempFiles();
    XlsxTempFiles(const XlsxTempFiles&) = delete;
    XlsxTempFiles& operator=(const XlsxTempFiles&) = delete;

    // Routes the library's files on this thread to `files` while it lives.
    class Scope final
    {
    public:
        explicit Scope(XlsxTempFiles& files);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        XlsxTempFiles* m_outer;
    };

    // A part of the package and the size of the temporary file it was packed from.
    struct Part
    {
        std::string Name;
        std::uint64_t Bytes = 0;
    };

    // Why a file failed, in one line; empty while none has.
    const std::string& Failure() const { return m_failure; }
    // The most the temporary files held at once, in bytes.
    std::uint64_t PeakBytes() const { return m_peak; }
    std::vector<Part> PackedParts() const;
    // Closes every file the library left open: its temporary files and its zip.
    void CloseAll();

private:
    friend struct XlsxLibraryCalls; // the library's calls, routed (XlsxTempFiles.cpp)
    struct File;

    FILE* OpenTemporary(const char* folder);
    void Fail(const std::string& why);

    std::vector<std::unique_ptr<File>> m_files;
    std::vector<std::pair<std::string, const File*>> m_parts;
    void* m_zip = nullptr; // the library's zip until the library closes it
    std::string m_failure;
    std::uint64_t m_current = 0;
    std::uint64_t m_peak = 0;
};

} // namespace selvo::workflows
