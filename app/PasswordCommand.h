#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace selvo::app {

// Why the settings line of an encoded password would not survive a text editor, or empty when it would:
// control bytes (DEL among them), C1 control characters, bytes that are not UTF-8 text. Such a line is
// kept only when it is appended to the file as the program prints it.
std::string EditorUnsafeBytesNote(std::string_view line);

// The first line of `input` (without its CR LF or LF), echo switched off meanwhile when `input` is a
// terminal, with a prompt on `prompt`.
std::string ReadPasswordLine(std::FILE* input, std::FILE* prompt);

// --encode-password: reads the password from `input` and prints the settings file's line for it on
// `output`; the editor note and refusals go to `errors`, one line naming `program`. Returns the exit
// status.
int EncodePasswordMain(std::string_view program, std::FILE* input, std::FILE* output, std::FILE* errors);

} // namespace selvo::app
