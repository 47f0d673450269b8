/*
 * Creates a uniquely named folder below the system temporary folder on construction, writes test
 * files into it on request, and deletes it with its contents on destruction.
 */
#include "TempFolder.h"

#include <fstream>
#include <stdexcept>
#include <string>

#include <cstdlib>

namespace selvo::test {

TempFolder::TempFolder()
{
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so the string must be
    // writable and end with exactly those six characters.
    std::string pattern = (std::filesystem::temp_directory_path() / "selvo-app-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    m_path = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    // Gives the owner full rights on the folder again in case a test narrowed them. Errors go into
    // ignored because a destructor must not throw.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(m_path, ignored);
}

std::filesystem::path TempFolder::Write(const std::filesystem::path& relative, std::string_view bytes) const
{
    const std::filesystem::path path = m_path / relative;
    std::filesystem::create_directories(path.parent_path());
    // Binary mode and truncation store the bytes exactly as given, NULs and lone CRs included,
    // replacing any earlier content.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream state after the write covers both a failed open and a short write.
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
    return path;
}

} // namespace selvo::test
