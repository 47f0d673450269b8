/*
 * Checks how connection settings are read. A settings file beside the program, named by swapping
 * the executable's extension for .ini, is the only source whenever a regular file is there.
 * Otherwise a registry lookup gives the main product's install folder, and that product's ini file
 * is read with drive letters mapped under a local root. SettingsFixture builds a temporary install
 * with bin/Selvo and a drives/ folder, and FakeRegistry logs each lookup so a test can prove
 * whether the registry was asked. Table-driven cases cover the own file, the product file, the TLS
 * keys and the file-backed registry; the other tests cover password encoding, path mapping and the
 * program's own path.
 */
#include "ConnectionSettings.h"

#include "ExecutablePath.h"
#include "FileRegistry.h"
#include "PasswordCorpus.h"
#include "PrivateProfile.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace selvo {
namespace {

// Test names from the cases' own names.
struct CaseName
{
    // Google Test appends the returned text to the suite name, so each case's Name must be unique
    // within its table and use only letters, digits and underscores.
    template <class Case> std::string operator()(const testing::TestParamInfo<Case>& testCase) const
    {
        return testCase.param.Name;
    }
};

using Status = RegistryString::Status;

// Gives one fixed RegistryString for every lookup and logs each request as "key|value" in Calls,
// so a test can check both that the registry was asked and which key it was asked for.
class FakeRegistry final : public Registry
{
public:
    explicit FakeRegistry(RegistryString answer = {}) : m_answer(std::move(answer)) {}

    // The arguments do not change the answer; they are only recorded.
    RegistryString ReadLocalMachineString(std::string_view keyPath, std::string_view valueName) const override
    {
        Calls.emplace_back(std::string(keyPath) + "|" + std::string(valueName));
        return m_answer;
    }

    // Mutable because the lookup is const, so a const fake can still log its calls.
    mutable std::vector<std::string> Calls;

private:
    RegistryString m_answer;
};

// Set at build time. The own-file cases expect it wherever the file gives no usable password.
const std::string DefaultPassword = SELVO_EXPECTED_DEFAULT_PASSWORD;
// The Windows-form path reported when the registry gives no usable install folder; in the fixture
// it maps to drives/c/....
const char* const DefaultBextAFile = "C:\\Program Files\\Tavrin\\BextA\\bexta.ini";

// Field order matches the brace initialisers in the case tables: host, database, user, password,
// port, mode.
struct Expected
{
    std::string HostName;
    std::string DatabaseName;
    std::string UserName;
    std::string Password;
    std::int32_t Port;
    std::int32_t WorkMode;
};

// Compares only these six fields; SettingsFile and the TLS, refresh, guest and card fields are
// checked separately where they matter.
void ExpectSettings(const ConnectionSettings& actual, const Expected& expected)
{
    EXPECT_EQ(actual.HostName, expected.HostName);
    EXPECT_EQ(actual.DatabaseName, expected.DatabaseName);
    EXPECT_EQ(actual.UserName, expected.UserName);
    EXPECT_EQ(actual.Password, expected.Password);
    EXPECT_EQ(actual.Port, expected.Port);
    EXPECT_EQ(actual.WorkMode, expected.WorkMode);
}

// A program installed in a temporary folder: bin/Selvo, with drive letters under drives/.
class SettingsFixture : public testing::Test
{
protected:
    // OwnSettingsPath of this executable is bin/Selvo.ini, which OwnFile names directly.
    std::filesystem::path Executable() const { return m_folder.Path() / "bin" / "Selvo"; }
    std::filesystem::path OwnFile() const { return m_folder.Path() / "bin" / "Selvo.ini"; }
    // Root under which drive letters are mapped, so C:\... resolves to drives/c/... inside the
    // temporary folder.
    std::filesystem::path Drives() const { return m_folder.Path() / "drives"; }
    void WriteOwnFile(std::string_view text) const { m_folder.Write("bin/Selvo.ini", text); }
    void WriteDriveFile(const std::string& relative, std::string_view text) const
    {
        m_folder.Write("drives/" + relative, text);
    }
    // Passes Drives() as the drive root, so product paths resolve inside the temporary folder.
    ConnectionSettings Read(const Registry& registry) const
    {
        return ReadConnectionSettings(Executable(), registry, Drives());
    }

    // Writes the program stub, so bin/ exists and Executable() names a real file before a test
    // writes its ini.
    void SetUp() override { m_folder.Write("bin/Selvo", "#!/bin/sh\n"); }

    test::TempFolder m_folder;
};

struct OwnFileCase
{
    const char* Name;
    std::string Text;
    Expected Result;
};

const OwnFileCase OwnFileCases[] = {
    {"EmptyFileGivesDefaults", "", {"127.0.0.1", "vardeno", "vardeno", DefaultPassword, 3306, 0}},
    {"AllKeys",
     "[Database]\r\nHostName=db.local\r\nDatabaseName=access\r\nPort=3307\r\nUsername=porter\r\nPassword=fgh\r\n"
     "[Options]\r\nMode=2\r\n",
     {"db.local", "access", "porter", "abc", 3307, 2}},
    {"EmptyPasswordGivesBuiltInOne",
     "[Database]\r\nPassword=\r\n",
     {"127.0.0.1", "vardeno", "vardeno", DefaultPassword, 3306, 0}},
    {"QuotedEmptyPasswordGivesBuiltInOne",
     "[Database]\r\nPassword=\"\"\r\n",
     {"127.0.0.1", "vardeno", "vardeno", DefaultPassword, 3306, 0}},
    {"EmptyHostNameStaysEmptyAndEmptyPortIsDefault",
     "[Database]\nHostName=\nPort=\n",
     {"", "vardeno", "vardeno", DefaultPassword, 3306, 0}},
    {"HexPortWithZeroX", "[Database]\nPort=0x0CEA\n", {"127.0.0.1", "vardeno", "vardeno", DefaultPassword, 3306, 0}},
    {"HexPortWithDollar", "[Database]\nPort=$CEA\n", {"127.0.0.1", "vardeno", "vardeno", DefaultPassword, 3306, 0}},
    {"SignedPort", "[Database]\nPort=+3306\n", {"127.0.0.1", "vardeno", "vardeno", DefaultPassword, 3306, 0}},
    {"UnreadablePortIsDefault",
     "[Database]\nPort=abc\n",
     {"127.0.0.1", "vardeno", "vardeno", DefaultPassword, 3306, 0}},
    {"ZeroAndNegativePortReturnedAsRead",
     "[Database]\nPort=-5\n",
     {"127.0.0.1", "vardeno", "vardeno", DefaultPassword, -5, 0}},
    {"NegativeModeIsBothDesks", "[Options]\nMode=-1\n", {"127.0.0.1", "vardeno", "vardeno", DefaultPassword, 3306, -1}},
    {"NamesMatchRegardlessOfCase",
     "[database]\nhostname=db2\nPASSWORD=fgh\n[OPTIONS]\nmode=1\n",
     {"db2", "vardeno", "vardeno", "abc", 3306, 1}},
    {"ProductKeysNotReadFromOwnFile",
     "[Security]\nHostName=db3\nDatabase=x\n",
     {"127.0.0.1", "vardeno", "vardeno", DefaultPassword, 3306, 0}},
    {"BinaryFileGivesDefaults",
     std::string("\x00\xFF\xFE\x01[\x80\x00]\r\n\x1A\x1A=\x00", 14),
     {"127.0.0.1", "vardeno", "vardeno", DefaultPassword, 3306, 0}},
    {"MissingBracketLeavesKeysInNoSection",
     "[Database\nHostName=db4\n",
     {"127.0.0.1", "vardeno", "vardeno", DefaultPassword, 3306, 0}},
    {"MegabyteHostNameCut",
     "[Database]\nHostName=" + std::string(1 << 20, 'h') + "\nPort=1\n",
     {std::string(2047, 'h'), "vardeno", "vardeno", DefaultPassword, 1, 0}},
};

// Each case writes its own file, plus a product file and a registry answer that would each change
// the result if used.
class OwnSettingsFile : public SettingsFixture, public testing::WithParamInterface<OwnFileCase>
{
};

TEST_P(OwnSettingsFile, IsTheOnlySourceWhenPresent)
{
    WriteOwnFile(GetParam().Text);
    // A product file that would be found, to show it is not read.
    WriteDriveFile("c/Program Files/Tavrin/BextA/bexta.ini", "[Security]\nHostName=product\n");
    const FakeRegistry registry({Status::Found, "D:\\X\\"});

    const ConnectionSettings settings = Read(registry);

    ExpectSettings(settings, GetParam().Result);
    // SettingsFile names the own file even when that file gives only defaults.
    EXPECT_EQ(settings.SettingsFile, OwnFile().string());
    EXPECT_TRUE(registry.Calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, OwnSettingsFile, testing::ValuesIn(OwnFileCases), CaseName());

// The interval of the lists' look for other desks' changes: 3 s unless the own file says otherwise; 0
// switches it off. The main product's file has no such key.
TEST_F(SettingsFixture, RefreshSecondsComesFromTheOwnFileOnly)
{
    const FakeRegistry registry;
    // Only the [Options] section counts: the same key under [Database] leaves the default, and 0
    // is kept as given instead of being replaced by the default.
    const std::pair<const char*, std::int32_t> cases[] = {
        {"", 3},
        {"[Options]\r\nMode=1\r\n", 3},
        {"[Options]\r\nRefreshSeconds=10\r\n", 10},
        {"[Options]\r\nRefreshSeconds=0\r\n", 0},
        {"[Database]\r\nRefreshSeconds=7\r\n", 3},
    };
    // Each round overwrites the same own file, so every case is read fresh; the streamed text
    // names the failing case.
    for (const auto& [text, seconds] : cases) {
        WriteOwnFile(text);
        EXPECT_EQ(Read(registry).RefreshSeconds, seconds) << text;
    }
    // With the own file gone the product file becomes the source, and its RefreshSeconds key is
    // ignored, leaving 3.
    std::filesystem::remove(OwnFile());
    WriteDriveFile("c/Program Files/Tavrin/BextA/bexta.ini", "[Options]\r\nRefreshSeconds=9\r\n");
    EXPECT_EQ(Read(registry).RefreshSeconds, 3);
}

// The hours after which an open visit is overdue: 12 unless the own file says otherwise; 0 switches the
// marking off. The main product's file has no such key.
TEST_F(SettingsFixture, GuestHoursComesFromTheOwnFileOnly)
{
    const FakeRegistry registry;
    // Same rules as RefreshSeconds: an unrelated key or the key under [Database] leaves 12, and 0
    // is kept.
    const std::pair<const char*, std::int32_t> cases[] = {
        {"", 12},
        {"[Options]\r\nRefreshSeconds=10\r\n", 12},
        {"[Options]\r\nGuestHours=24\r\n", 24},
        {"[Options]\r\nGuestHours=0\r\n", 0},
        {"[Database]\r\nGuestHours=7\r\n", 12},
    };
    for (const auto& [text, hours] : cases) {
        WriteOwnFile(text);
        EXPECT_EQ(Read(registry).GuestHours, hours) << text;
    }
    // The product file's GuestHours is ignored once the own file is gone.
    std::filesystem::remove(OwnFile());
    WriteDriveFile("c/Program Files/Tavrin/BextA/bexta.ini", "[Options]\r\nGuestHours=9\r\n");
    EXPECT_EQ(Read(registry).GuestHours, 12);
}

// The identity-card reader: every reader and no JMBG unless the own file says otherwise.
TEST_F(SettingsFixture, IdCardOptionsComeFromTheOwnFileOnly)
{
    const FakeRegistry registry;
    struct Case
    {
        const char* Text;
        const char* Reader;
        bool Jmbg;
    };
    // Reader values are trimmed of blanks and lose a surrounding pair of quotes. Among these cases
    // IdCardJmbg is true only for 1, and the non-numeric yes reads as false, like the default.
    // Keys under [Database] are ignored.
    const Case cases[] = {
        {"", "", false},
        {"[Options]\r\nIdCardReader=0\r\nIdCardJmbg=1\r\n", "0", true},
        {"[Options]\r\nIdCardReader= OMNIKEY \r\nIdCardJmbg=0\r\n", "OMNIKEY", false},
        {"[Options]\r\nIdCardReader=\"ACS ACR38\"\r\nIdCardJmbg=yes\r\n", "ACS ACR38", false},
        {"[Database]\r\nIdCardReader=X\r\nIdCardJmbg=1\r\n", "", false},
    };
    for (const Case& c : cases) {
        WriteOwnFile(c.Text);
        const ConnectionSettings settings = Read(registry);
        EXPECT_EQ(settings.IdCardReader, c.Reader) << c.Text;
        EXPECT_EQ(settings.IdCardJmbg, c.Jmbg) << c.Text;
    }
    // The product file's card keys are ignored once the own file is gone.
    std::filesystem::remove(OwnFile());
    WriteDriveFile("c/Program Files/Tavrin/BextA/bexta.ini", "[Options]\r\nIdCardReader=0\r\nIdCardJmbg=1\r\n");
    EXPECT_EQ(Read(registry).IdCardReader, "");
    EXPECT_FALSE(Read(registry).IdCardJmbg);
}

TEST_F(SettingsFixture, UnreadableOwnFileStillCountsAsPresent)
{
    // A regular file that cannot be read, even by root: the registry is not consulted.
    std::filesystem::create_directories(OwnFile().parent_path());
    // Through this link the own path reports as a regular file but cannot be read like one, so the
    // own file counts as present yet gives only defaults, including the built-in password.
    std::filesystem::create_symlink("/proc/self/mem", OwnFile());
    // A WrongType answer would throw SettingsError if looked up, as
    // InstallLocationOfWrongTypeFailsWithItsMessage shows, so reaching the checks proves the
    // registry was skipped.
    const FakeRegistry registry({Status::WrongType, {}});

    ExpectSettings(Read(registry), {"127.0.0.1", "vardeno", "vardeno", DefaultPassword, 3306, 0});
    EXPECT_TRUE(registry.Calls.empty());
}

struct ProductFileCase
{
    const char* Name;
    // The fake's answer to the install-location lookup.
    RegistryString Registry;
    const char* DriveFile; // relative to the drive root; nullptr: no product file
    std::string Text;
    // The Windows-form path that SettingsFile must report, whether or not a file exists there.
    std::string ExpectedFile;
    Expected Result;
};

// Without an own file, only the product file's [Security] section is read: HostName, Database,
// Port and Username count, while DatabaseName, Password and Mode do not, so the password stays
// empty instead of taking the built-in one. Port=$CEB gives 3307, so the dollar hex form is
// parsed. The install folder is joined to the file name with no separator added. NotFound or an
// empty folder means the default location. A folder that holds no file gives defaults and does not
// fall back to the default location's file.
const ProductFileCase ProductFileCases[] = {
    {"NothingAnywhereGivesDefaultsAndEmptyPassword",
     {Status::NotFound, {}},
     nullptr,
     "",
     DefaultBextAFile,
     {"127.0.0.1", "vardeno", "vardeno", "", 3306, 0}},
    {"NoRegistryKeyReadsDefaultLocation",
     {Status::NotFound, {}},
     "c/Program Files/Tavrin/BextA/bexta.ini",
     "[Security]\r\nHostName=db5\r\nDatabase=access\r\nPort=$CEB\r\nUsername=porter\r\n",
     DefaultBextAFile,
     {"db5", "access", "porter", "", 3307, 0}},
    {"EmptyInstallLocationReadsDefaultLocation",
     {Status::Found, ""},
     "c/Program Files/Tavrin/BextA/bexta.ini",
     "[Security]\r\nHostName=db6\r\n",
     DefaultBextAFile,
     {"db6", "vardeno", "vardeno", "", 3306, 0}},
    {"LocationWithoutBackslashIsJoinedAsIs",
     {Status::Found, "D:\\Apps\\BextA"},
     "d/Apps/BextAbexta.ini",
     "[Security]\r\nHostName=db7\r\n",
     "D:\\Apps\\BextAbexta.ini",
     {"db7", "vardeno", "vardeno", "", 3306, 0}},
    {"LocationWithBackslash",
     {Status::Found, "d:\\Apps\\BextA\\"},
     "d/Apps/BextA/bexta.ini",
     "[Security]\r\nHostName=db8\r\n",
     "d:\\Apps\\BextA\\bexta.ini",
     {"db8", "vardeno", "vardeno", "", 3306, 0}},
    {"ProductFileMissingAtRegistryLocation",
     {Status::Found, "E:\\Nowhere\\"},
     "c/Program Files/Tavrin/BextA/bexta.ini",
     "[Security]\r\nHostName=wrong\r\n",
     "E:\\Nowhere\\bexta.ini",
     {"127.0.0.1", "vardeno", "vardeno", "", 3306, 0}},
    {"PasswordDatabaseNameAndModeIgnoredThere",
     {Status::NotFound, {}},
     "c/Program Files/Tavrin/BextA/bexta.ini",
     "[Security]\r\nDatabaseName=x\r\nPassword=fgh\r\n[Database]\r\nHostName=y\r\n[Options]\r\nMode=2\r\n",
     DefaultBextAFile,
     {"127.0.0.1", "vardeno", "vardeno", "", 3306, 0}},
    {"ProductFileIsAFolder",
     {Status::NotFound, {}},
     "c/Program Files/Tavrin/BextA/bexta.ini/inner",
     "",
     DefaultBextAFile,
     {"127.0.0.1", "vardeno", "vardeno", "", 3306, 0}},
};

class ProductSettingsFile : public SettingsFixture, public testing::WithParamInterface<ProductFileCase>
{
};

TEST_P(ProductSettingsFile, IsReadWhenThereIsNoOwnFile)
{
    const ProductFileCase& c = GetParam();
    // A DriveFile inside the ini name, as in ProductFileIsAFolder, makes that name a directory,
    // which reading then treats as no file.
    if (c.DriveFile != nullptr) {
        WriteDriveFile(c.DriveFile, c.Text);
    }
    const FakeRegistry registry(c.Registry);

    const ConnectionSettings settings = Read(registry);

    ExpectSettings(settings, c.Result);
    // The path that was looked for is reported even when no file was found there.
    EXPECT_EQ(settings.SettingsFile, c.ExpectedFile);
    // Each read makes exactly one lookup, for a key path that starts with a backslash, with the
    // value name after the bar FakeRegistry inserts.
    EXPECT_EQ(registry.Calls,
              std::vector<std::string>{
                  "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrin BextA_is1|InstallLocation"});
}

INSTANTIATE_TEST_SUITE_P(Cases, ProductSettingsFile, testing::ValuesIn(ProductFileCases), CaseName());

// The TLS keys; in Expected paths "~/" stands for the settings file's folder.
struct TlsCase
{
    const char* Name;
    std::string Text;
    std::string Mode;
    std::string Ca;
    std::string Cert;
    std::string Key;
};

// Relative paths are joined to the settings file's folder without normalising, so ../keys stays in
// the result. Absolute paths are kept as written, blanks included. Section and key names ignore
// case and surrounding quotes are stripped. Empty values count as absent, an unknown mode is
// passed on unchanged, and keys outside [Database] are ignored.
const TlsCase TlsCases[] = {
    {"AbsentKeysAreNoTls", "[Database]\nHostName=db\n", "", "", "", ""},
    {"RelativePathsFromTheSettingsFolder",
     "[Database]\r\nSslMode=VERIFY_IDENTITY\r\nSslCa=tls/ca.pem\r\nSslCert=client.pem\r\nSslKey=../keys/client.key\r\n",
     "VERIFY_IDENTITY", "~/tls/ca.pem", "~/client.pem", "~/../keys/client.key"},
    {"AbsolutePathsKept", "[Database]\nSslMode=verify_ca\nSslCa=/etc/ssl/site ca.pem\n", "verify_ca",
     "/etc/ssl/site ca.pem", "", ""},
    {"ProfileRulesApply", "[DATABASE]\nsslmode=\"Required\"\nSSLCA=\"ca.pem\"\n", "Required", "~/ca.pem", "", ""},
    {"EmptyValuesAreAbsent", "[Database]\nSslMode=\nSslCa=\nSslCert=\nSslKey=\n", "", "", "", ""},
    {"UnknownModeKeptForTheConnectionToRefuse", "[Database]\nSslMode=PREFERRED\n", "PREFERRED", "", "", ""},
    {"OtherSectionsIgnored", "[Options]\nSslMode=REQUIRED\n[Security]\nSslCa=ca.pem\n", "", "", "", ""},
};

class TlsKeys : public SettingsFixture, public testing::WithParamInterface<TlsCase>
{
};

TEST_P(TlsKeys, AreReadFromTheOwnFile)
{
    const TlsCase& c = GetParam();
    WriteOwnFile(c.Text);
    // The folder with a trailing slash, used in place of a leading ~/ in the expected paths.
    const std::string folder = OwnFile().parent_path().string() + "/";
    const auto expand = [&folder](const std::string& path) {
        // rfind from position 0 can only match at the start, so this is a starts-with test; empty
        // and absolute paths pass through unchanged.
        return path.rfind("~/", 0) == 0 ? folder + path.substr(2) : path;
    };

    // A temporary fake is enough, since with an own file present no lookup happens.
    const ConnectionSettings settings = Read(FakeRegistry());

    EXPECT_EQ(settings.SslMode, c.Mode);
    EXPECT_EQ(settings.SslCa, expand(c.Ca));
    EXPECT_EQ(settings.SslCert, expand(c.Cert));
    EXPECT_EQ(settings.SslKey, expand(c.Key));
}

INSTANTIATE_TEST_SUITE_P(Cases, TlsKeys, testing::ValuesIn(TlsCases), CaseName());

// The Debian package's Selvo.ini beside the program is a link to the administrator's file.
TEST_F(SettingsFixture, RelativeTlsPathsAreTakenFromWhereALinkedSettingsFileIs)
{
    // The real file lives in etc/, and bin/Selvo.ini is only a link to it.
    const std::filesystem::path real =
        m_folder.Write("etc/Selvo.ini", "[Database]\nSslMode=VERIFY_CA\nSslCa=site-ca.pem\nSslCert=/abs/desk.pem\n");
    std::filesystem::create_directories(OwnFile().parent_path());
    std::filesystem::create_symlink(real, OwnFile());

    const ConnectionSettings settings = Read(FakeRegistry());

    // The reader follows the link fully, so relative paths start from the canonical folder of the
    // real file, not from bin/.
    EXPECT_EQ(settings.SslCa, (std::filesystem::canonical(real).parent_path() / "site-ca.pem").string());
    EXPECT_EQ(settings.SslCert, "/abs/desk.pem");
}

// The example the package installs, copied as it is: the defaults, in clear text as before.
TEST_F(SettingsFixture, ShippedExampleReadsAsTheDefaultsWithoutTls)
{
    std::filesystem::create_directories(OwnFile().parent_path());
    // SELVO_EXAMPLE_SETTINGS is a build-defined path to the shipped example. Copied unchanged, it
    // must give the defaults and no TLS or card settings.
    std::filesystem::copy_file(SELVO_EXAMPLE_SETTINGS, OwnFile());

    const ConnectionSettings settings = Read(FakeRegistry());

    ExpectSettings(settings, {"127.0.0.1", "vardeno", "vardeno", DefaultPassword, 3306, 0});
    EXPECT_EQ(settings.SslMode, "");
    EXPECT_EQ(settings.SslCa, "");
    EXPECT_EQ(settings.SslCert, "");
    EXPECT_EQ(settings.SslKey, "");
    EXPECT_EQ(settings.IdCardReader, "");
    EXPECT_FALSE(settings.IdCardJmbg);
    EXPECT_EQ(settings.GuestHours, DefaultGuestHours);
}

// The administrator appends the line --encode-password prints to the example, as its comment says.
TEST_F(SettingsFixture, PasswordLineAppendedToTheShippedExampleGivesThePassword)
{
    std::filesystem::create_directories(OwnFile().parent_path());
    std::filesystem::copy_file(SELVO_EXAMPLE_SETTINGS, OwnFile());
    // The appended line follows the example's last line, so it is read in whichever section the
    // example ends with. This ties the example's layout to the section Password is read from.
    std::ofstream(OwnFile(), std::ios::app) << PasswordSettingsLine("z{|}~ s3cret") << "\n";

    const ConnectionSettings settings = Read(FakeRegistry());

    // The password has blanks and characters whose encoded bytes pass 0x7E, and still reads back
    // exactly.
    EXPECT_EQ(settings.Password, "z{|}~ s3cret");
    // Mode and refresh interval keep their defaults, so the appended line changed nothing else.
    EXPECT_EQ(settings.WorkMode, 0);
    EXPECT_EQ(settings.RefreshSeconds, 3);
}

TEST_F(SettingsFixture, ProductFileGivesNoTls)
{
    // TLS keys are not taken from the product file, whether under [Security] or [Database], while
    // its HostName still is.
    WriteDriveFile("c/Program Files/Tavrin/BextA/bexta.ini",
                   "[Security]\nHostName=product\nSslMode=REQUIRED\nSslCa=C:\\ca.pem\n"
                   "[Database]\nSslMode=VERIFY_CA\nSslCa=ca.pem\nSslCert=c.pem\nSslKey=k.pem\n");
    const ConnectionSettings settings = Read(FakeRegistry());
    EXPECT_EQ(settings.HostName, "product");
    EXPECT_EQ(settings.SslMode, "");
    EXPECT_EQ(settings.SslCa, "");
    EXPECT_EQ(settings.SslCert, "");
    EXPECT_EQ(settings.SslKey, "");
}

TEST_F(SettingsFixture, FolderOrPipeAtTheOwnPathIsNoOwnFile)
{
    WriteDriveFile("c/Program Files/Tavrin/BextA/bexta.ini", "[Security]\nHostName=product\n");
    // A directory at the own path is no own file, so the product file is read.
    std::filesystem::create_directories(OwnFile());
    EXPECT_EQ(Read(FakeRegistry()).HostName, "product");

    std::filesystem::remove(OwnFile());
    // A named pipe does not count either; of the shown cases, only a regular file, or a link to
    // one, makes the own file present.
    ASSERT_EQ(::mkfifo(OwnFile().c_str(), 0600), 0);
    EXPECT_EQ(Read(FakeRegistry()).HostName, "product");
}

TEST_F(SettingsFixture, InstallLocationOfWrongTypeFailsWithItsMessage)
{
    WriteDriveFile("c/Program Files/Tavrin/BextA/bexta.ini", "[Security]\nHostName=product\n");
    try {
        // WrongType is an error, not a fallback, and the message names the value.
        Read(FakeRegistry({Status::WrongType, {}}));
        // Reached only if Read returns normally.
        FAIL() << "no failure";
    } catch (const SettingsError& error) {
        EXPECT_STREQ(error.what(), "Invalid data type for 'InstallLocation'");
    }
}

TEST_F(SettingsFixture, FileRegistryLeadsToTheProductFile)
{
    // The section name leaves out the leading backslash the lookup key has, and the value carries
    // a REG_SZ: type prefix.
    const std::filesystem::path registryFile =
        m_folder.Write("etc/registry.ini", "[SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrin "
                                           "BextA_is1]\nInstallLocation=REG_SZ:D:\\Apps\\BextA\n");
    WriteDriveFile("d/Apps/BextAbexta.ini", "[Security]\nHostName=via-registry\n");
    const ConnectionSettings settings = Read(FileRegistry(registryFile));
    EXPECT_EQ(settings.HostName, "via-registry");
    // The install folder has no trailing backslash, so the folder and file name are joined as they
    // are.
    EXPECT_EQ(settings.SettingsFile, "D:\\Apps\\BextAbexta.ini");
}

struct RegistryCase
{
    const char* Name;
    std::string FileText;
    RegistryString Expected;
};

// Lookup key with a leading backslash; the registry file's sections match it without one.
const char* const Key = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrin BextA_is1";

// A value needs a TYPE: prefix, and type, key and value names ignore case. Only string types are
// Found, and REG_EXPAND_SZ text is returned unexpanded. A surrounding pair of quotes is stripped.
// An empty or blank value with no type counts as an empty string, but a lone colon, a number type
// or untyped text is WrongType. A missing value or key is NotFound.
const RegistryCase RegistryCases[] = {
    {"String",
     "[SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrin BextA_is1]\nInstallLocation=REG_SZ:D:\\B\\\n",
     {Status::Found, "D:\\B\\"}},
    {"KeyAndValueNamesIgnoreCase",
     "[software\\MICROSOFT\\windows\\currentversion\\uninstall\\tavrin bexta_is1]\ninstalllocation=reg_sz:X:\\\n",
     {Status::Found, "X:\\"}},
    {"ExpandStringNotExpanded",
     "[SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrin "
     "BextA_is1]\nInstallLocation=REG_EXPAND_SZ:%ProgramFiles%\\B\\\n",
     {Status::Found, "%ProgramFiles%\\B\\"}},
    {"QuotedString",
     "[SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrin BextA_is1]\nInstallLocation=REG_SZ:\"D:\\My "
     "Apps\\\"\n",
     {Status::Found, "D:\\My Apps\\"}},
    {"EmptyString",
     "[SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrin BextA_is1]\nInstallLocation=REG_SZ:\n",
     {Status::Found, ""}},
    {"EmptyWithoutAType",
     "[SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrin BextA_is1]\nInstallLocation=\n",
     {Status::Found, ""}},
    {"BlankWithoutAType",
     "[SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrin BextA_is1]\nInstallLocation=  \n",
     {Status::Found, ""}},
    {"OnlyATypeSeparator",
     "[SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrin BextA_is1]\nInstallLocation=:\n",
     {Status::WrongType, {}}},
    {"Number",
     "[SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrin BextA_is1]\nInstallLocation=REG_DWORD:1\n",
     {Status::WrongType, {}}},
    {"Untyped",
     "[SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrin BextA_is1]\nInstallLocation=D\n",
     {Status::WrongType, {}}},
    {"ValueAbsent",
     "[SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrin BextA_is1]\nOther=REG_SZ:x\n",
     {Status::NotFound, {}}},
    {"KeyAbsent", "[SOFTWARE\\Other]\nInstallLocation=REG_SZ:x\n", {Status::NotFound, {}}},
};

class FileRegistryRead : public testing::TestWithParam<RegistryCase>
{
};

TEST_P(FileRegistryRead, AnswersFromItsFile)
{
    // Each case gets its own temporary folder, so no case sees another's file.
    const test::TempFolder folder;
    const RegistryString value =
        FileRegistry(folder.Write("registry.ini", GetParam().FileText)).ReadLocalMachineString(Key, "InstallLocation");
    EXPECT_EQ(value.State, GetParam().Expected.State);
    EXPECT_EQ(value.Text, GetParam().Expected.Text);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileRegistryRead, testing::ValuesIn(RegistryCases), CaseName());

TEST(FileRegistry, MissingFileIsAFailedLookup)
{
    // A registry file that is not there is treated as a key that is not there, not as an error.
    EXPECT_EQ(FileRegistry("/nonexistent/registry.ini").ReadLocalMachineString(Key, "InstallLocation").State,
              Status::NotFound);
}

TEST(OwnSettingsPath, ReplacesTheExtensionOfTheFileName)
{
    // The extension starts at the last dot of the file name, so dots in folder names stay. A
    // trailing dot leaves an empty extension to replace, and in .selvo everything after the
    // leading dot is replaced.
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/selvo/Selvo", "/opt/selvo/Selvo.ini"},
        {"/opt/selvo/Selvo.exe", "/opt/selvo/Selvo.ini"},
        {"/opt/DESKTOOL.V2.EXE", "/opt/DESKTOOL.V2.ini"},
        {"/opt/sel.vo/Selvo", "/opt/sel.vo/Selvo.ini"},
        {"/opt/Selvo.", "/opt/Selvo.ini"},
        {"/opt/.selvo", "/opt/.ini"},
    };
    for (const auto& [executable, expected] : cases) {
        EXPECT_EQ(OwnSettingsPath(executable), std::filesystem::path(expected)) << executable;
    }
}

TEST(LocalPathOf, MapsDriveLettersUnderTheRootAndKeepsOtherPaths)
{
    // A letter and colon at the start map to the root's lower-case letter folder, with or without
    // a backslash after the colon, and backslashes become slashes. Other paths keep their form,
    // except that 1:\x still has its backslash turned into a slash, because 1 is not a drive
    // letter.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Program Files\\Tavrin\\BextA\\bexta.ini", "/r/c/Program Files/Tavrin/BextA/bexta.ini"},
        {"D:\\Apps\\BextAbexta.ini", "/r/d/Apps/BextAbexta.ini"},
        {"d:bexta.ini", "/r/d/bexta.ini"},
        {"/opt/bexta/bexta.ini", "/opt/bexta/bexta.ini"},
        {"bexta.ini", "bexta.ini"},
        {"1:\\x", "1:/x"},
    };
    for (const auto& [windows, local] : cases) {
        EXPECT_EQ(LocalPathOf(windows, "/r"), std::filesystem::path(local)) << windows;
    }
}

TEST(DecodePassword, SubtractsFiveFromEveryByteModulo256)
{
    // Worked bytes: 0x03 minus five wraps to 0xFE, 0x00 to 0xFB, and 0x85 to 0x80; the empty
    // string decodes to empty.
    const std::pair<std::string, std::string> cases[] = {
        {"fgh", "abc"},           {"", ""},
        {"\x03", "\xFE"},         {std::string("\x05\x00\x04", 3), std::string("\x00\xFB\xFF", 3)},
        {"\xFF\x85", "\xFA\x80"},
    };
    for (const auto& [stored, clear] : cases) {
        EXPECT_EQ(DecodePassword(stored), clear);
    }
}

// The line --encode-password prints, appended to a settings file as an administrator appends it, gives the
// password back through the program's own reading, whatever the file's line ends.
TEST_F(SettingsFixture, PasswordLineReadsBackAsItsPassword)
{
    // Each password from the test corpus is written with both CRLF and LF endings and must come
    // back unchanged, with the HostName line before it still read.
    for (const std::string& password : test::PrintableAsciiPasswords()) {
        const std::string line = PasswordSettingsLine(password);
        // The line must be a bare key=value, so it can be appended under [Database].
        ASSERT_TRUE(line.starts_with("Password=")) << line;
        for (const char* end : {"\r\n", "\n"}) {
            WriteOwnFile("[Database]" + std::string(end) + "HostName=db" + end + line + end);
            const ConnectionSettings settings = Read(FakeRegistry());
            EXPECT_EQ(settings.Password, password) << "line: " << line;
            EXPECT_EQ(settings.HostName, "db");
        }
    }
    // Each byte gains five, the inverse of DecodePassword: abc becomes fgh.
    EXPECT_EQ(PasswordSettingsLine("abc"), "Password=fgh");
    EXPECT_EQ(PasswordSettingsLine("z{|}~"), "Password=\x7F\x80\x81\x82\x83");
    // Encoded, they would lose their quotes or their blanks: the line quotes them.
    EXPECT_EQ(PasswordSettingsLine("\"secret\""), "Password=\"'xjhwjy'\"");
    // 0x1B plus five is a space, so the encoded value starts with a blank and gets quoted.
    EXPECT_EQ(PasswordSettingsLine(std::string("\x1B"
                                               "a",
                                               2)),
              "Password=\" f\"");
}

TEST(PasswordSettingsLine, RefusesWhatTheFileCannotGiveBack)
{
    // Worked refusals: 0x08 plus five is 0x0D, a carriage return; 0x05 becomes 0x0A, a line feed;
    // 0xFB wraps to 0x00, which ends the value. A password over MaxValueLength would be cut when
    // read back.
    const std::pair<std::string, std::string> cases[] = {
        {"", "an empty password cannot be stored"},
        {"ab\x08", "ends the line or the value"},
        {"\x05", "ends the line or the value"},
        {"a\xFB"
         "b",
         "ends the line or the value"},
        {std::string(PrivateProfile::MaxValueLength + 1, 'a'), "longer than the settings file keeps (2047 bytes)"},
    };
    for (const auto& [password, reason] : cases) {
        try {
            const std::string line = PasswordSettingsLine(password);
            ADD_FAILURE() << "no refusal, gave: " << line;
        } catch (const PasswordLineError& refusal) {
            EXPECT_NE(std::string(refusal.what()).find(reason), std::string::npos) << refusal.what();
        }
    }
    // At exactly MaxValueLength the line is accepted, with 2047 value bytes plus the nine bytes of
    // Password=.
    EXPECT_EQ(PasswordSettingsLine(std::string(PrivateProfile::MaxValueLength, 'a')).size(),
              PrivateProfile::MaxValueLength + 9);
}

TEST(BuiltInDefaultPassword, IsTheOneLetterChosenAtBuildTime)
{
    // Must equal the build-time macro and be a single lower-case letter.
    const std::string password = BuiltInDefaultPassword();
    EXPECT_EQ(password, DefaultPassword);
    ASSERT_EQ(password.size(), 1U);
    EXPECT_TRUE(password[0] >= 'a' && password[0] <= 'z');
}

TEST(ExecutablePath, NamesThisTestProgram)
{
    // Looked up for the running test binary, whose build name is settings_tests.
    const std::filesystem::path path = ExecutablePath();
    EXPECT_TRUE(path.is_absolute());
    EXPECT_EQ(path.filename(), "settings_tests");
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

} // namespace
} // namespace selvo

namespace selvo {
namespace {

// An empty InstallLocation in the registry file means the default install location.
TEST_F(SettingsFixture, EmptyInstallLocationInTheRegistryFileLeadsToTheDefaultLocation)
{
    // InstallLocation= with no type is Found with empty text, which Read treats like NotFound.
    const std::filesystem::path registryFile = m_folder.Write(
        "etc/registry.ini",
        "[SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrin BextA_is1]\nInstallLocation=\n");
    WriteDriveFile("c/Program Files/Tavrin/BextA/bexta.ini", "[Security]\nHostName=default-place\n");
    const ConnectionSettings settings = Read(FileRegistry(registryFile));
    EXPECT_EQ(settings.HostName, "default-place");
    EXPECT_EQ(settings.SettingsFile, DefaultBextAFile);
}

// Without /proc (a chroot, a minimal container) the lookup fails with a text for the error report.
TEST(ExecutablePath, UnreadableLinkIsASettingsErrorNamingItAndTheReason)
{
    const test::TempFolder folder;
    const std::filesystem::path notALink = folder.Write("exe", "");
    // A link path that does not exist gives the ENOENT text; a regular file that is not a link
    // gives EINVAL, as readlink reports for it.
    const std::pair<std::filesystem::path, std::string> cases[] = {
        {folder.Path() / "proc/self/exe", "No such file or directory"},
        {notALink, "Invalid argument"},
    };
    for (const auto& [link, reason] : cases) {
        try {
            ExecutablePath(link);
            ADD_FAILURE() << link << " read";
        } catch (const SettingsError& error) {
            // The message carries both the path tried and the system's reason text.
            EXPECT_EQ(std::string(error.what()),
                      "Cannot find the program's own path (" + link.string() + "): " + reason);
        }
    }
}

} // namespace
} // namespace selvo
