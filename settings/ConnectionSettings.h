#pragma once

#include "Registry.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace selvo {

inline constexpr std::int32_t DefaultRefreshSeconds = 3;
inline constexpr std::int32_t DefaultGuestHours = 12;

// What the program needs to reach the installation's database, and the desk it serves.
struct ConnectionSettings
{
    std::string HostName;
    std::string DatabaseName;
    std::string UserName;
    std::string Password; // in clear
    std::int32_t Port = 0;
    std::int32_t WorkMode = 0; // the window copies it into the data module's WorkMode
    // TLS to the database, named as the MySQL and MariaDB clients name it. The mode is kept as written
    // (empty when absent: no TLS); the connection judges it, so a wrong one fails the connecting and
    // never the reading. The PEM files are local paths, a relative one already taken from the folder the
    // settings file is in (a link followed); empty when absent. Only the own settings file has them.
    std::string SslMode;
    std::string SslCa;
    std::string SslCert;
    std::string SslKey;
    // How often an idle window looks for changes other desks made to its lists, in seconds ([Options]
    // RefreshSeconds, 3 when not given); 0 or less: never.
    std::int32_t RefreshSeconds = DefaultRefreshSeconds;
    // The identity-card readers the dialogs read from ([Options] IdCardReader): empty takes every reader, a
    // text the readers whose name contains it, "0" switches reading off.
    std::string IdCardReader;
    // Whether a card fills the guest's JMBG too ([Options] IdCardJmbg=1); off unless the site says so.
    bool IdCardJmbg = false;
    // How many hours after its start an open visit is overdue ([Options] GuestHours, 12 when not given);
    // 0 or less: no visit is.
    std::int32_t GuestHours = DefaultGuestHours;
    // The settings file the values came from (or would have, had it existed), as the program
    // names it: the own file's local path, or the main product's file as a Windows path.
    std::string SettingsFile;
};

// A failure that ends the reading without results; its text is for the general error report.
class SettingsError final : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Where Windows drive letters live on Linux: drive X: is the folder <root>/x (lower case), which
// the administrator makes a link to wherever that drive's files are (a mounted share, a Wine prefix).
inline constexpr const char* DefaultDriveRoot = "/etc/tavrin-selvo/drives";

// The registry key of the main product's uninstall entry, under HKEY_LOCAL_MACHINE.
inline constexpr const char* BextAUninstallKey =
    "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrin BextA_is1";
inline constexpr const char* DefaultBextALocation = "C:\\Program Files\\Tavrin\\BextA\\";

// The executable's path with the extension of its file name (from the last dot) replaced by
// ".ini", or ".ini" appended when the name has no dot.
std::filesystem::path OwnSettingsPath(const std::filesystem::path& executablePath);

// A Windows path as a local one: backslashes become slashes and a drive letter "X:" becomes
// driveRoot/x. A path without a drive letter is kept (so the registry may name a Linux folder).
std::filesystem::path LocalPathOf(std::string_view windowsPath, const std::filesystem::path& driveRoot);

// Each byte minus 5, modulo 256.
std::string DecodePassword(std::string_view stored);
// Each byte plus 5, modulo 256: the settings file's form of a password.
std::string EncodePassword(std::string_view clear);

// Why a password cannot be written as a line of the settings file that reads back as itself.
class PasswordLineError final : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The settings file's line that gives `clear` as the password, "Password=" and the encoded bytes, without
// the line's end; the value is put in double quotes where the reader would otherwise drop part of it
// (blanks at its ends, a pair of matching quotes around it). Throws PasswordLineError for a password the
// file cannot hold: an empty one (that gives the built-in default), one whose encoded form holds a line
// end or a NUL, or one too long for the reader.
std::string PasswordSettingsLine(std::string_view clear);

// The password used when the own settings file gives none: one lower-case letter fixed at build time.
std::string BuiltInDefaultPassword();

// Reads the own settings file beside the executable; only when there is no such file, the main
// product's file found through the registry. Throws SettingsError when the install location in
// the registry is not a string. UI thread, at start-up.
ConnectionSettings ReadConnectionSettings(const std::filesystem::path& executablePath, const Registry& registry,
                                          const std::filesystem::path& driveRoot = DefaultDriveRoot);
// The same for the running program, with the registry file at its fixed place.
ConnectionSettings ReadConnectionSettings();

} // namespace selvo
