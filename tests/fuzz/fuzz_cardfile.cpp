// The identity card's file parser on arbitrary bytes, as both header kinds: no crash, and every record it
// gives lies inside the file, which is within the size limit.
#include "CardFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    for (const auto kind : {selvo::idcard::HeaderKind::Year2008, selvo::idcard::HeaderKind::Year2014}) {
        const auto records = selvo::idcard::ParseCardFile(file, kind);
        if (!records) {
            continue;
        }
        if (file.size() > selvo::idcard::MaxFileSize || selvo::idcard::FileSize(file, kind) != file.size()) {
            std::abort();
        }
        std::size_t covered = selvo::idcard::HeaderSize(kind);
        for (const selvo::idcard::CardRecord& record : *records) {
            if (record.Value.data() < file.data() || record.Value.data() + record.Value.size() > file.data() + size) {
                std::abort();
            }
            covered += 4 + record.Value.size();
        }
        // The records and their heads fill the body exactly.
        if (covered != file.size()) {
            std::abort();
        }
    }
    return 0;
}
