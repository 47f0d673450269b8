/*
 * Implements --encode-password. EncodePasswordMain reads one line with ReadPasswordLine, which
 * hides typing on a terminal through EchoOff. It turns the line into the settings line with
 * PasswordSettingsLine, warns on standard error through EditorUnsafeBytesNote, and prints the line
 * with a newline.
 */
#include "PasswordCommand.h"

#include <optional>

#include <termios.h>
#include <unistd.h>

#include "ConnectionSettings.h"
#include "Windows1250.h"

namespace selvo::app {

namespace {

// The terminal's echo off for the life of the object, and its settings back on every way out.
class EchoOff final
{
public:
    explicit EchoOff(int terminal) : m_terminal(terminal)
    {
        if (::tcgetattr(m_terminal, &m_before) != 0) {
            return;
        }
        termios quiet = m_before;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // Typed characters are not echoed but the final newline is, so the cursor leaves the
        // prompt line; TCSAFLUSH discards input typed before the switch.
        quiet.c_lflag |= ECHONL;
        // If either call fails, m_active stays false and the destructor leaves the terminal alone;
        // reading then goes on with echo.
        m_active = ::tcsetattr(m_terminal, TCSAFLUSH, &quiet) == 0;
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    ~EchoOff()
    {
        if (m_active) {
            ::tcsetattr(m_terminal, TCSAFLUSH, &m_before);
        }
    }

private:
    int m_terminal;
    termios m_before{};
    bool m_active = false;
};

} // namespace

std::string EditorUnsafeBytesNote(std::string_view line)
{
    std::size_t unsafe = 0;
    while (!line.empty()) {
        char32_t c = 0;
        std::size_t length = data::DecodeUtf8Char(line, c);
        // Tab is the only C0 character allowed, while DEL and 0x80 to 0x9F count as control. Where
        // decoding reports length 0, one byte is counted and skipped alone.
        const bool control = length > 0 && ((c < 0x20 && c != U'\t') || (c >= 0x7F && c <= 0x9F));
        if (length == 0 || control) {
            ++unsafe;
            length = length == 0 ? 1 : length;
        }
        line.remove_prefix(length);
    }
    if (unsafe == 0) {
        return {};
    }
    return "the line holds " + std::to_string(unsafe) + (unsafe == 1 ? " byte" : " bytes") +
           " a text editor may not keep (a control character, or no UTF-8 text, as z { | } ~ give): append it "
           "with >> as printed and never save that line from an editor, or choose another password";
}

std::string ReadPasswordLine(std::FILE* input, std::FILE* prompt)
{
    const int descriptor = ::fileno(input);
    const bool terminal = ::isatty(descriptor) == 1;
    std::string line;
    {
        std::optional<EchoOff> quiet;
        if (terminal) {
            std::fputs("Password: ", prompt);
            std::fflush(prompt);
            // Echo goes off only after the prompt is flushed, and comes back when quiet leaves
            // this block, before the line is trimmed or returned.
            quiet.emplace(descriptor);
        }
        // Reads up to the first newline or end of input; an immediate end gives an empty line,
        // passed on as is.
        for (int c = std::fgetc(input); c != EOF && c != '\n'; c = std::fgetc(input)) {
            line.push_back(static_cast<char>(c));
        }
    }
    // A CRLF line end leaves one CR here, and only that one is removed.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

int EncodePasswordMain(std::string_view program, std::FILE* input, std::FILE* output, std::FILE* errors)
{
    const std::string password = ReadPasswordLine(input, errors);
    std::string line;
    try {
        line = PasswordSettingsLine(password);
    } catch (const PasswordLineError& refusal) {
        // %.*s is used because a string_view need not be null-terminated.
        std::fprintf(errors, "%.*s: %s\n", static_cast<int>(program.size()), program.data(), refusal.what());
        return 1;
    }
    // The note is only a warning: the line is still printed and the status stays 0.
    if (const std::string note = EditorUnsafeBytesNote(line); !note.empty()) {
        std::fprintf(errors, "%.*s: %s\n", static_cast<int>(program.size()), program.data(), note.c_str());
    }
    line += '\n';
    if (std::fwrite(line.data(), 1, line.size(), output) != line.size() || std::fflush(output) != 0) {
        std::fprintf(errors, "%.*s: cannot write the line to standard output\n", static_cast<int>(program.size()),
                     program.data());
        return 1;
    }
    return 0;
}

} // namespace selvo::app
