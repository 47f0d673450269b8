/*
 * Finds and reads the database connection settings. An INI file named after the executable wins,
 * and only when it is absent is the main product's INI found through the registry's install
 * location and read from its [Security] section, with a Windows drive path mapped under a local
 * drive root. Passwords are stored with each byte shifted by 5. PasswordSettingsLine tries
 * candidate lines through the same PrivateProfile reader that will read them back, so a line is
 * accepted only if it returns the same value.
 */
#include "ConnectionSettings.h"

#include "ExecutablePath.h"
#include "FileRegistry.h"
#include "PrivateProfile.h"

#include <system_error>

namespace selvo {

std::filesystem::path OwnSettingsPath(const std::filesystem::path& executablePath)
{
    // Example: "/opt/selvo/Selvo.bin" gives "Selvo.ini"; rfind cuts at the last dot, so "a.b.c"
    // gives "a.b.ini" and "Selvo" gives "Selvo.ini".
    std::string name = executablePath.filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        name.erase(dot);
    }
    name += ".ini";
    std::filesystem::path path = executablePath;
    path.replace_filename(name);
    return path;
}

std::filesystem::path LocalPathOf(std::string_view windowsPath, const std::filesystem::path& driveRoot)
{
    std::string path(windowsPath);
    for (char& c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
    const bool hasDrive = path.size() >= 2 && path[1] == ':' &&
                          ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    if (!hasDrive) {
        return path;
    }
    // Setting bit 0x20 lowercases an ASCII letter. Example: "D:\Apps\BextA\" becomes
    // "D:/Apps/BextA/", the drive d and the rest "Apps/BextA/", so the result is
    // driveRoot/d/Apps/BextA/.
    const char drive = static_cast<char>(path[0] | 0x20);
    std::string rest = path.substr(2);
    // Leading slashes go because joining an absolute part with / would replace driveRoot and the
    // drive folder altogether.
    while (!rest.empty() && rest.front() == '/') {
        rest.erase(0, 1);
    }
    return driveRoot / std::string(1, drive) / rest;
}

std::string DecodePassword(std::string_view stored)
{
    std::string clear;
    clear.reserve(stored.size());
    for (const char c : stored) {
        // Unsigned arithmetic wraps modulo 256: stored 0x66 gives 0x61, and stored 0x02 gives
        // 0xFD; EncodePassword undoes it exactly.
        clear.push_back(static_cast<char>(static_cast<unsigned char>(c) - 5U));
    }
    return clear;
}

std::string EncodePassword(std::string_view clear)
{
    std::string stored;
    stored.reserve(clear.size());
    for (const char c : clear) {
        stored.push_back(static_cast<char>(static_cast<unsigned char>(c) + 5U));
    }
    return stored;
}

std::string PasswordSettingsLine(std::string_view clear)
{
    if (clear.empty()) {
        throw PasswordLineError("an empty password cannot be stored: an empty Password= gives the built-in default");
    }
    const std::string stored = EncodePassword(clear);
    // The reader itself judges the line: it drops blanks around a value and then one pair of matching
    // quotes around all of it, so a value it would not give back whole goes in quotes of its own.
    const auto readBack = [](const std::string& line) {
        return PrivateProfile::FromText("[Database]\n" + line + "\n").Find("Database", "Password");
    };
    // The plain line is tried first, so quotes are added only when the reader would otherwise
    // strip or cut the value.
    for (const std::string& line : {"Password=" + stored, "Password=\"" + stored + "\""}) {
        if (readBack(line) == stored) {
            return line;
        }
    }
    // Once both lines fail, length is checked first so an overlong password gets that reason; any
    // other failure is blamed on a byte that ends the line or the value.
    if (stored.size() > PrivateProfile::MaxValueLength) {
        throw PasswordLineError("the password is longer than the settings file keeps (" +
                                std::to_string(PrivateProfile::MaxValueLength) + " bytes)");
    }
    throw PasswordLineError("the password holds a byte whose encoded form ends the line or the value "
                            "(0x05, 0x08 or 0xFB): choose another password");
}

std::string BuiltInDefaultPassword()
{
    // The value comes from a build-time definition.
    return SELVO_DEFAULT_PASSWORD;
}

namespace {

// A file named in the settings file: a relative path is taken from that file's folder.
std::string SettingsFilePath(const PrivateProfile& profile, const char* key, const std::filesystem::path& folder)
{
    const std::string value = profile.ReadString("Database", key, "");
    if (value.empty()) {
        return value;
    }
    const std::filesystem::path path(value);
    // An absolute path is kept as written; a relative one becomes folder/path.
    return path.is_absolute() ? value : (folder / path).string();
}

} // namespace

ConnectionSettings ReadConnectionSettings(const std::filesystem::path& executablePath, const Registry& registry,
                                          const std::filesystem::path& driveRoot)
{
    ConnectionSettings settings;
    const std::filesystem::path ownPath = OwnSettingsPath(executablePath);
    std::error_code error;
    // The error_code overload makes an unreadable path count as "no own file" instead of throwing.
    if (std::filesystem::is_regular_file(ownPath, error)) {
        const PrivateProfile profile = PrivateProfile::FromFile(ownPath);
        settings.SettingsFile = ownPath.string();
        settings.HostName = profile.ReadString("Database", "HostName", "127.0.0.1");
        settings.DatabaseName = profile.ReadString("Database", "DatabaseName", "vardeno");
        settings.Port = profile.ReadInteger("Database", "Port", 3306);
        settings.UserName = profile.ReadString("Database", "Username", "vardeno");
        const std::string stored = profile.ReadString("Database", "Password", "");
        // An absent or empty Password gives the built-in default, which is why
        // PasswordSettingsLine refuses an empty password.
        settings.Password = stored.empty() ? BuiltInDefaultPassword() : DecodePassword(stored);
        settings.WorkMode = profile.ReadInteger("Options", "Mode", 0);
        settings.SslMode = profile.ReadString("Database", "SslMode", "");
        // The folder the file really is in: the package's Selvo.ini is a link into /etc/tavrin-selvo.
        std::filesystem::path folder = std::filesystem::canonical(ownPath, error).parent_path();
        // If the link cannot be resolved, the folder of the path as named is used instead.
        if (error) {
            folder = ownPath.parent_path();
        }
        settings.SslCa = SettingsFilePath(profile, "SslCa", folder);
        settings.SslCert = SettingsFilePath(profile, "SslCert", folder);
        settings.SslKey = SettingsFilePath(profile, "SslKey", folder);
        settings.RefreshSeconds = profile.ReadInteger("Options", "RefreshSeconds", DefaultRefreshSeconds);
        settings.IdCardReader = profile.ReadString("Options", "IdCardReader", "");
        // Only exactly 1 turns the JMBG on; any other number, or none, leaves it off.
        settings.IdCardJmbg = profile.ReadInteger("Options", "IdCardJmbg", 0) == 1;
        settings.GuestHours = profile.ReadInteger("Options", "GuestHours", DefaultGuestHours);
        return settings;
    }

    std::string location;
    const RegistryString installLocation = registry.ReadLocalMachineString(BextAUninstallKey, "InstallLocation");
    // Only a non-string value is an error; a missing value or an empty string falls back to the
    // default location.
    if (installLocation.State == RegistryString::Status::WrongType) {
        throw SettingsError("Invalid data type for 'InstallLocation'");
    }
    if (installLocation.State == RegistryString::Status::Found) {
        location = installLocation.Text;
    }
    if (location.empty()) {
        location = DefaultBextALocation;
    }
    // No separator: the location is expected to end in one, as the default does.
    settings.SettingsFile = location + "bexta.ini";
    // A registry value without a drive letter is used as a local path unchanged.
    const PrivateProfile profile = PrivateProfile::FromFile(LocalPathOf(settings.SettingsFile, driveRoot));
    settings.HostName = profile.ReadString("Security", "HostName", "127.0.0.1");
    settings.DatabaseName = profile.ReadString("Security", "Database", "vardeno");
    settings.Port = profile.ReadInteger("Security", "Port", 3306);
    settings.UserName = profile.ReadString("Security", "Username", "vardeno");
    // Fields not read here keep the struct's defaults: no TLS, a refresh every 3 seconds, 12 guest
    // hours, every reader, and no JMBG.
    settings.Password.clear();
    settings.WorkMode = 0;
    return settings;
}

ConnectionSettings ReadConnectionSettings()
{
    // The drive root is DefaultDriveRoot.
    return ReadConnectionSettings(ExecutablePath(), FileRegistry());
}

} // namespace selvo
