// --encode-password: the line it prints for a password on standard input, its note on bytes a text editor
// would not keep, its refusals, and a terminal that does not show the password as it is typed.
#include "PasswordCommand.h"

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace selvo::app {
namespace {

// Lets File close its stream when it goes out of scope.
struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Rewinds first because the command left the position at the end of what it wrote.
std::string ReadAll(std::FILE* file)
{
    std::rewind(file);
    std::string text;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        text.push_back(static_cast<char>(c));
    }
    return text;
}

struct CommandRun
{
    // -1 marks a run whose status was never set.
    int Status = -1;
    std::string Output;
    std::string Errors;
};

// Runs the command on temporary files rather than a terminal; the input is rewound after writing
// so the command reads it from the start.
CommandRun EncodeFromPipe(const std::string& input)
{
    File in(std::tmpfile());
    File out(std::tmpfile());
    File err(std::tmpfile());
    std::fwrite(input.data(), 1, input.size(), in.get());
    std::rewind(in.get());
    CommandRun run;
    // The name passed here is the prefix of every error line.
    run.Status = EncodePasswordMain("tavrin-selvo", in.get(), out.get(), err.get());
    run.Output = ReadAll(out.get());
    run.Errors = ReadAll(err.get());
    return run;
}

// Only the first line counts; LF, CR LF or no line end give the same output, which always ends in
// one LF, and a quoted password gives a differently shaped line.
TEST(EncodePassword, PrintsTheSettingsLineOfTheFirstInputLine)
{
    const struct
    {
        std::string Input;
        std::string Line;
    } cases[] = {
        {"secret\n", "Password=xjhwjy\n"},           {"secret", "Password=xjhwjy\n"},
        {"secret\r\n", "Password=xjhwjy\n"},         {"secret\nsecond line\n", "Password=xjhwjy\n"},
        {"\"secret\"\n", "Password=\"'xjhwjy'\"\n"},
    };
    for (const auto& c : cases) {
        const CommandRun run = EncodeFromPipe(c.Input);
        EXPECT_EQ(run.Status, 0) << c.Input;
        EXPECT_EQ(run.Output, c.Line) << c.Input;
        EXPECT_EQ(run.Errors, "") << c.Input;
    }
}

// The note goes to the error stream, yet the status stays 0 and the line is still printed.
TEST(EncodePassword, NotesBytesATextEditorWouldNotKeepAndStillPrintsTheLine)
{
    const CommandRun run = EncodeFromPipe("pa{ss}\n");
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Output, "Password=uf\x80xx\x82\n");
    EXPECT_EQ(run.Errors, "tavrin-selvo: the line holds 2 bytes a text editor may not keep (a control character, or "
                          "no UTF-8 text, as z { | } ~ give): append it with >> as printed and never save that line "
                          "from an editor, or choose another password\n");
}

// Empty input, an empty line and a control character are refused: status 1, nothing on output, and
// exactly one error line with its only newline at the end.
TEST(EncodePassword, RefusesWhatTheFileCannotHoldAndPrintsNothing)
{
    for (const std::string input : {"", "\n", "a\bc\n"}) {
        const CommandRun run = EncodeFromPipe(input);
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Output, "");
        EXPECT_TRUE(run.Errors.starts_with("tavrin-selvo: ")) << run.Errors;
        EXPECT_EQ(run.Errors.find('\n'), run.Errors.size() - 1) << run.Errors;
    }
}

TEST(EditorUnsafeBytesNote, CountsControlBytesC1CharactersAndBytesThatAreNoUtf8)
{
    const std::pair<std::string, std::size_t> cases[] = {
        {"Password=xjhwjy", 0},
        {"Password=\"\t%\"", 0},
        {"Password=\xC5\xA1\xC4\x8D", 0},     // š č in UTF-8 stay
        {"Password=\x7F\x80\x81\x82\x83", 5}, // z { | } ~
        {"Password=\x1B", 1},                 // ESC
        {"Password=\xC2\x85", 1},             // U+0085, a C1 control in UTF-8
        {"Password=\xE8\x9A", 2},             // Windows-1250 bytes, no UTF-8
    };
    for (const auto& [line, unsafe] : cases) {
        const std::string note = EditorUnsafeBytesNote(line);
        // For unsafe lines only the count and its singular or plural wording are checked.
        if (unsafe == 0) {
            EXPECT_EQ(note, "") << line;
        } else {
            EXPECT_TRUE(
                note.starts_with("the line holds " + std::to_string(unsafe) + (unsafe == 1 ? " byte " : " bytes ")))
                << line << ": " << note;
        }
    }
}

// On a terminal the password is typed without echo: the terminal shows the prompt and the line's end only,
// and its settings are as before afterwards.
TEST(EncodePassword, ReadsFromATerminalWithoutEcho)
{
    // A pseudo-terminal pair: the master side plays the person's keyboard and screen, and the
    // opened slave is the terminal the command reads.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    // O_NOCTTY keeps the test process from taking it as its controlling terminal.
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(terminal, &before), 0);
    // Echo must be on at first, or the test would prove nothing.
    ASSERT_NE(before.c_lflag & ECHO, 0U);
    // Duplicated descriptors let the streams close their own copies while terminal stays open for
    // the checks afterwards.
    File input(::fdopen(::dup(terminal), "r"));
    File prompt(::fdopen(::dup(terminal), "w"));

    // Types the password once the echo is off, as a person types after the prompt.
    std::thread typist([terminal, master] {
        termios now{};
        // Waits up to about five seconds, 5000 steps of 1 ms, for echo to go off; it types anyway
        // after that, so a reader that keeps echo on would show the password in what is collected
        // below.
        for (int i = 0; i < 5000 && ::tcgetattr(terminal, &now) == 0 && (now.c_lflag & ECHO) != 0; ++i) {
            ::usleep(1000);
        }
        const char typed[] = "secret\n";
        EXPECT_EQ(::write(master, typed, sizeof typed - 1), static_cast<ssize_t>(sizeof typed - 1));
    });
    const std::string password = ReadPasswordLine(input.get(), prompt.get());
    typist.join();
    EXPECT_EQ(password, "secret");

    std::string shown;
    pollfd ready{master, POLLIN, 0};
    // Collects what the terminal displayed until 200 ms pass with nothing new.
    while (::poll(&ready, 1, 200) > 0 && (ready.revents & POLLIN) != 0) {
        char buffer[256];
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        shown.append(buffer, static_cast<std::size_t>(got));
    }
    // Only the prompt and the line end appear; the typed password must not.
    EXPECT_EQ(shown, "Password: \r\n");
    termios after{};
    ASSERT_EQ(::tcgetattr(terminal, &after), 0);
    // The reader restored the terminal's local modes.
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    input.reset();
    prompt.reset();
    ::close(terminal);
    ::close(master);
}

} // namespace
} // namespace selvo::app
