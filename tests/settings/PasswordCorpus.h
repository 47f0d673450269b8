#pragma once

#include <string>
#include <vector>

namespace selvo::test {

// Passwords an administrator may choose, in printable ASCII: every character alone and between others,
// all of them in one, and the ones whose encoded form the settings reader would trim or unquote (a space
// becomes '%', '"' becomes '\'', and 'z' to '~' leave ASCII).
inline std::vector<std::string> PrintableAsciiPasswords()
{
    std::vector<std::string> passwords;
    std::string all;
    for (char c = ' '; c <= '~'; ++c) {
        passwords.emplace_back(1, c);
        passwords.push_back("a" + std::string(1, c) + "b");
        all.push_back(c);
    }
    passwords.push_back(all);
    for (const char* password : {"z{|}~", "~z", "\"", "\"\"", "\"secret\"", "\"secret", "'secret'", "\"x'", " ", "   ",
                                 " lead", "trail ", "a=b", ";x", "[Database]", "vardeno"}) {
        passwords.emplace_back(password);
    }
    return passwords;
}

} // namespace selvo::test
