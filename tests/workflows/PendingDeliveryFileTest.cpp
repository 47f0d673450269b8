// The outstanding list's file: what it keeps of every entry, the bytes it writes (those earlier versions
// wrote, so that both read each other's file), what it does with a file it cannot understand or cannot
// read, how several programs share it, and how several installations share one desk's list.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "LockHolders.h"
#include "PendingDeliveryFile.h"
#include "PermissionsHold.h"
#include "TempFolder.h"

namespace selvo::workflows {
namespace {

namespace fs = std::filesystem;
using device::DeliveryState;
using test::LockHolder;

std::string FileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const fs::path Fixtures = SELVO_PENDING_LIST_FILES;

// Entries with every byte value in their texts, every state, both lists and numbers at the ends of
// their ranges. Names are Windows-1250 (0x9E, octal 236, z with caron; 0x8A, octal 212, S with
// caron).
std::vector<PendingDelivery> EveryKindOfEntry()
{
    std::string everyByte;
    for (int c = 1; c < 256; ++c) {
        everyByte.push_back(static_cast<char>(c));
    }
    std::string escaped("quote\" back\\ slash/ tab\t nl\n cr\r bs\b ff\f us\x1f del\x7f nul");
    escaped.push_back('\0');
    escaped += "end";
    return {
        {{11, CardList::Spare, "REZ-01"}, 3, "Gara\236a", DeliveryState::Refused, 1},
        {{-7, CardList::Guest, escaped}, 4000000000LL, everyByte, DeliveryState::Unclear, 2},
        {{2147483647, CardList::Spare, ""}, 9007199254740993LL, "", DeliveryState::NoReply, 3},
        {{0, CardList::Guest, "G"}, -1, "\x80\x81\x83\x88\x90\x98\xa0\xff", DeliveryState::Unreachable, 4},
        {{5, CardList::Spare, "R5"}, 0, "Kapija", DeliveryState::TicketGone, 5},
        {{6, CardList::Spare, "R6"}, 1, "Ulaz", DeliveryState::LocalPortBusy, 6},
        {{7, CardList::Spare, "R7"}, 2, "Izlaz", DeliveryState::NotSent, 7},
    };
}

class PendingDeliveryFileTest : public ::testing::Test
{
protected:
    selvo::test::TempFolder m_folder;
    fs::path m_path = m_folder.Path() / "tavrin-selvo" / "pending-deliveries.json";
};

// Every state an entry can have, both lists, and names in Windows-1250 come back as they went in; the
// file itself is UTF-8 JSON, the group's to read and write, and only its lock is left beside it.
TEST_F(PendingDeliveryFileTest, EntriesComeBackAsTheyWereWritten)
{
    PendingDeliveryFile file(m_path);
    EXPECT_TRUE(file.Load().empty()); // no file yet: an empty list

    std::vector<PendingDelivery> entries;
    std::uint64_t arisen = 7;
    for (const DeliveryState state :
         {DeliveryState::Refused, DeliveryState::Unclear, DeliveryState::NoReply, DeliveryState::Unreachable,
          DeliveryState::NotSent, DeliveryState::TicketGone, DeliveryState::LocalPortBusy}) {
        entries.push_back({{11, CardList::Spare, "REZ-01"}, 3, "Gara\236a", state, arisen++});
    }
    entries.push_back({{21, CardList::Guest, "\212EF-1"}, 4000000000LL, "Kapija", DeliveryState::NoReply, 1});
    const std::vector<PendingDelivery> written = file.Apply({entries, {}});

    EXPECT_EQ(file.Load(), written);
    ASSERT_EQ(written.size(), entries.size());
    for (const PendingDelivery& entry : entries) {
        const auto found = std::find_if(written.begin(), written.end(), [&](const PendingDelivery& w) {
            return w.Card == entry.Card && w.PointId == entry.PointId && w.State == entry.State;
        });
        ASSERT_NE(found, written.end());
        EXPECT_EQ(found->Point, entry.Point);
    }
    // A new entry comes after the ones stored, in the order the entries arose.
    EXPECT_EQ(written.front().Card.CardId, 21);
    EXPECT_EQ(written.front().Arisen, 1U);
    EXPECT_EQ(written.back().Arisen, written.size());
    EXPECT_NE(FileText(m_path).find("\"Gara\xc5\xbe"
                                    "a\""),
              std::string::npos);

    std::vector<std::string> beside;
    for (const auto& item : fs::directory_iterator(m_path.parent_path())) {
        beside.push_back(item.path().filename().string());
    }
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, (std::vector<std::string>{"pending-deliveries.json", "pending-deliveries.json.lock"}));
    struct stat status = {};
    ASSERT_EQ(::stat(m_path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0660U);
}

// The bytes are those earlier versions wrote for the same list (member order, indentation, escapes,
// UTF-8, numbers, the empty list), and what they wrote reads back as it was meant: a list written with
// numbers and escapes of another form (a hand's, another tool's) comes back and is written again as
// they would have written it.
TEST_F(PendingDeliveryFileTest, WritesAndReadsWhatEarlierVersionsWrote)
{
    PendingDeliveryFile file(m_path);
    const std::vector<PendingDelivery> entries = EveryKindOfEntry();
    EXPECT_EQ(file.Apply({entries, {}}), entries);
    EXPECT_EQ(FileText(m_path), FileText(Fixtures / "every-text.json"));
    EXPECT_EQ(file.Apply({{}, entries}), std::vector<PendingDelivery>{});
    EXPECT_EQ(FileText(m_path), FileText(Fixtures / "emptied.json"));

    fs::copy_file(Fixtures / "every-text.json", m_path, fs::copy_options::overwrite_existing);
    EXPECT_EQ(file.Load(), entries);

    fs::copy_file(Fixtures / "hand-written.json", m_path, fs::copy_options::overwrite_existing);
    const std::vector<PendingDelivery> read = file.Load();
    ASSERT_EQ(read.size(), 2U);
    // A character outside the code page (U+1F600, U+0080) becomes '?'; \u0000 stays a byte.
    EXPECT_EQ(read[0], (PendingDelivery{{-3, CardList::Spare, "R1"},
                                        9007199254740993LL,
                                        "Ulaz \x9eut / \"x\" ?",
                                        DeliveryState::NoReply,
                                        9007199254740993ULL}));
    EXPECT_EQ(read[1], (PendingDelivery{
                           {2, CardList::Guest, std::string("G\0\x1f", 3)}, 10, "\x80?", DeliveryState::Refused, 12}));
    file.Apply({});
    EXPECT_EQ(FileText(m_path), FileText(Fixtures / "hand-written.rewritten.json"));
}

// Two programs of the desk (two accounts, or two copies of one) each hold the list as they read it at
// start and record cards at the same time: every card of both is in the file afterwards, and each
// program's list holds the other's entries after its own next change.
TEST_F(PendingDeliveryFileTest, TwoProgramsRecordingAtOnceKeepEveryEntry)
{
    constexpr int CardsEach = 15;
    int started[2];
    ASSERT_EQ(::pipe(started), 0);
    std::vector<pid_t> children;
    for (int program = 0; program < 2; ++program) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(started[1]);
            PendingDeliveryFile file(m_path);
            PendingDeliveries list(file);
            list.Load();
            // Both have read the (empty) list before either records a card.
            char go = 0;
            const bool ready = ::read(started[0], &go, 1) == 1;
            for (int i = 0; ready && i < CardsEach; ++i) {
                const int id = 100 * (program + 1) + i;
                list.Record({id, CardList::Spare, "R" + std::to_string(id)}, {{"Izlaz", DeliveryState::NoReply, 2}});
            }
            ::_exit(ready && list.Notice().empty() && list.Entries().size() >= CardsEach ? 0 : 1);
        }
        children.push_back(pid);
    }
    ::close(started[0]);
    const char go[2] = {'g', 'g'};
    ASSERT_EQ(::write(started[1], go, 2), 2);
    ::close(started[1]);
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }

    const std::vector<PendingDelivery> stored = PendingDeliveryFile(m_path).Load();
    EXPECT_EQ(stored.size(), std::size_t{2 * CardsEach});
    std::set<int> cards;
    std::set<std::uint64_t> arisen;
    for (const PendingDelivery& entry : stored) {
        cards.insert(entry.Card.CardId);
        arisen.insert(entry.Arisen);
    }
    EXPECT_EQ(cards.size(), std::size_t{2 * CardsEach});
    EXPECT_EQ(arisen.size(), stored.size());
}

// A program that holds the list longer than a change waits (a hung one): the change fails with the
// reason the porter sees, the file stays as it was, and a reading still gets it without waiting.
TEST_F(PendingDeliveryFileTest, AListHeldLongerThanTheWaitFailsTheChange)
{
    PendingDeliveryFile file(m_path);
    const std::vector<PendingDelivery> stored = file.Apply({{EveryKindOfEntry().front()}, {}});
    const std::string before = FileText(m_path);
    LockHolder other(m_path.string() + ".lock");
    ASSERT_TRUE(other.Locked()) << other.Answer();

    const auto start = std::chrono::steady_clock::now();
    std::string reason;
    try {
        file.Apply({{}, stored});
    } catch (const PendingStoreFailure& failure) {
        reason = failure.Reason;
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, PendingDeliveryFile::LockWait);
    EXPECT_EQ(reason, m_path.string() + ": the list is locked by another program (still held)");
    EXPECT_EQ(FileText(m_path), before);
    EXPECT_EQ(file.Load(), stored);
    // Content that is no list is left alone while another program holds the list (it may be putting a
    // new one in its place): the reading says it could not read now, and nothing is moved.
    std::ofstream(m_path) << "{";
    EXPECT_THROW(file.Load(), PendingStoreBusy);
    EXPECT_EQ(FileText(m_path), "{");
    EXPECT_TRUE(other.Release());
}

// A file that cannot be opened or read (permissions: an account not in the desk's group, a folder
// that lost its group's permissions) stays where it is, and the reason names the file; nothing is moved
// aside or written over. Once mended, every entry is read again.
TEST_F(PendingDeliveryFileTest, AListThatCannotBeReadStaysWhereItIs)
{
    PendingDeliveryFile file(m_path);
    const std::vector<PendingDelivery> stored = file.Apply({EveryKindOfEntry(), {}});
    const std::string before = FileText(m_path);
    const fs::path folder = m_path.parent_path();
    struct Case
    {
        const char* Name;
        fs::path Path;
        mode_t Mode;
        fs::path Named; // in the reason
    };
    for (const Case& c : {Case{"the file", m_path, 0, m_path}, Case{"its folder", folder, 0, m_path}}) {
        SCOPED_TRACE(c.Name);
        const fs::perms saved = fs::status(c.Path).permissions();
        ASSERT_EQ(::chmod(c.Path.c_str(), c.Mode), 0);
        {
            const selvo::test::PermissionsHold hold;
            std::string reason;
            try {
                file.Load();
            } catch (const PendingStoreNotRead& notRead) {
                reason = notRead.Reason;
            }
            EXPECT_EQ(reason, c.Named.string() + ": Permission denied");
            EXPECT_THROW(file.Apply({{}, {stored.front()}}), PendingStoreNotRead);
        }
        fs::permissions(c.Path, saved);
        EXPECT_EQ(FileText(m_path), before);
        EXPECT_EQ(file.Load(), stored);
    }
    std::vector<std::string> beside;
    for (const auto& item : fs::directory_iterator(folder)) {
        beside.push_back(item.path().filename().string());
    }
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, (std::vector<std::string>{"pending-deliveries.json", "pending-deliveries.json.lock"}));
}

// A write cut short by a crash leaves its temporary file; the next change removes it, and nothing else
// beside the list.
TEST_F(PendingDeliveryFileTest, AChangeRemovesATemporaryFileACrashLeft)
{
    PendingDeliveryFile file(m_path);
    file.Apply({{EveryKindOfEntry().front()}, {}});
    const fs::path folder = m_path.parent_path();
    for (const char* name : {"pending-deliveries.json.Ab12Cd", "pending-deliveries.json.unreadable-20261213-101500",
                             "other.json.Ab12Cd", "pending-deliveries.json.lock"}) {
        std::ofstream(folder / name) << "x";
    }
    file.Apply({{}, {EveryKindOfEntry().front()}});
    std::vector<std::string> beside;
    for (const auto& item : fs::directory_iterator(folder)) {
        beside.push_back(item.path().filename().string());
    }
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside,
              (std::vector<std::string>{"other.json.Ab12Cd", "pending-deliveries.json", "pending-deliveries.json.lock",
                                        "pending-deliveries.json.unreadable-20261213-101500"}));
}

const PendingInstallation Site{"db.site", 3306, "vardeno"};
const PendingInstallation Demo{"127.0.0.1", 33061, "selvo_demo"};

// The entries' texts as the file lays them out, each whole ("{" to "}" at the entries' depth).
std::vector<std::string> EntryTexts(const std::string& text)
{
    std::vector<std::string> entries;
    for (std::size_t at = text.find("\n        {"); at != std::string::npos; at = text.find("\n        {", at)) {
        const std::size_t end = text.find("\n        }", at);
        entries.push_back(text.substr(at + 1, end + 10 - at - 1));
        at = end;
    }
    return entries;
}

// Two installations served from one desk (a site's and a demo's, or two sites): each program sees and
// changes only its own installation's entries, and keeps the other's byte for byte; an entry written
// before installations were recorded is nobody's own, counted as not understood and kept as it is.
TEST_F(PendingDeliveryFileTest, EachInstallationSeesOnlyItsOwnEntries)
{
    const PendingCard card{1, CardList::Spare, "SP02"};
    const PendingDelivery siteDoor{card, 3, "Izlaz", DeliveryState::NoReply, 1};
    const PendingDelivery demoDoor{card, 3, "Izlaz", DeliveryState::Refused, 1};
    PendingDeliveryFile earlier(m_path);
    earlier.Apply({{{{7, CardList::Guest, "G7"}, 1, "Ulaz", DeliveryState::NotSent, 1}}, {}});
    PendingDeliveryFile site(m_path, Site);
    PendingDeliveryFile demo(m_path, Demo);
    EXPECT_EQ(site.Apply({{siteDoor}, {}}), std::vector<PendingDelivery>{siteDoor});
    const std::vector<PendingDelivery> demoList =
        demo.Apply({{demoDoor, {card, 4, "Ulaz", DeliveryState::NoReply, 2}}, {}});
    ASSERT_EQ(demoList.size(), 2U);
    EXPECT_EQ(demoList.front(), demoDoor);

    EXPECT_EQ(site.Load(), std::vector<PendingDelivery>{siteDoor});
    EXPECT_EQ(site.UnknownEntries(), 1U);
    EXPECT_EQ(demo.Load(), demoList);
    const std::string before = FileText(m_path);
    const std::vector<std::string> entries = EntryTexts(before);
    ASSERT_EQ(entries.size(), 4U);
    EXPECT_NE(entries[1].find("\"installation\": {\n                \"database\": \"vardeno\",\n"
                              "                \"port\": 3306,\n                \"server\": \"db.site\"\n"
                              "            }"),
              std::string::npos)
        << entries[1];

    // The site's porter clears his door: the demo's entries and the earlier one stay as they were.
    EXPECT_TRUE(site.Apply({{}, {siteDoor}}).empty());
    EXPECT_EQ(EntryTexts(FileText(m_path)), (std::vector<std::string>{entries[0], entries[2], entries[3]}));
    EXPECT_EQ(demo.Load(), demoList);
    // And the other way round.
    demo.Apply({{}, {demoDoor}});
    EXPECT_EQ(EntryTexts(FileText(m_path)), (std::vector<std::string>{entries[0], entries[3]}));
    EXPECT_EQ(earlier.Load().size(), 1U);

    // A program whose installation is not known yet (no connection) owns nothing and changes nothing.
    PendingDeliveryFile unknown(m_path, std::nullopt);
    EXPECT_TRUE(unknown.Load().empty());
    EXPECT_THROW(unknown.Apply({{siteDoor}, {}}), PendingStoreFailure);
    unknown.SetInstallationSource([] { return std::optional<PendingInstallation>(Demo); });
    EXPECT_EQ(unknown.Load().size(), 1U);
}

// Entries this version does not understand (a newer version's state, a part missing or of another
// kind) are kept as they are through every change, counted for the line; the rest of the list is read.
TEST_F(PendingDeliveryFileTest, EntriesNotUnderstoodAreKeptAsTheyAre)
{
    const std::string entry = R"({"cardId": 11, "list": "spare", "card": "R1", "pointId": 1, "point": "Ulaz", )"
                              R"("state": "no-reply", "arisen": 1})";
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string changed = entry;
        changed.replace(changed.find(from), from.size(), to);
        return changed;
    };
    const std::pair<const char*, std::string> cases[] = {
        {"an entry that is no object", "1"},
        {"unknown state", replaced("no-reply", "lost")},
        {"missing point", replaced(R"("pointId": 1, )", "")},
        {"unknown list", replaced("spare", "other")},
        {"a number with a fraction", replaced(R"("cardId": 11)", R"("cardId": 11.5)")},
        {"a card number out of range", replaced(R"("cardId": 11)", R"("cardId": 4294967296)")},
        {"a text for a number", replaced(R"("pointId": 1)", R"("pointId": "1")")},
    };
    const PendingDelivery known{{12, CardList::Spare, "R2"}, 2, "Izlaz", DeliveryState::Refused, 1};
    for (const auto& [name, unknown] : cases) {
        SCOPED_TRACE(name);
        const fs::path path =
            m_folder.Write(std::string(name) + ".json", R"({"version": 1, "entries": [)" + unknown + "]}");
        PendingDeliveryFile file(path);
        EXPECT_TRUE(file.Load().empty());
        EXPECT_EQ(file.UnknownEntries(), 1U);
        EXPECT_EQ(file.Apply({{known}, {}}), std::vector<PendingDelivery>{known});
        EXPECT_EQ(file.Apply({{}, {known}}), std::vector<PendingDelivery>{});
        EXPECT_EQ(file.UnknownEntries(), 1U);
        const nlohmann::json written = nlohmann::json::parse(FileText(path));
        EXPECT_EQ(written["entries"], nlohmann::json::array({nlohmann::json::parse(unknown)}));
    }
}

// At start-up the desk's list takes in what this account's own file held before the desk had a folder of
// its own, once, as entries of the program's installation: the account's file is moved aside, and the
// desk's own entries stay.
TEST_F(PendingDeliveryFileTest, AnAccountsOwnListJoinsTheDesksOnceAtStartUp)
{
    const fs::path deskFolder = m_folder.Path() / "desk";
    const fs::path stateHome = m_folder.Path() / "state";
    fs::create_directories(deskFolder);
    ::setenv("SELVO_DESK_STATE_DIR", deskFolder.c_str(), 1);
    ::setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
    const fs::path deskPath = deskFolder.string() + "/pending-deliveries.json";
    const fs::path userPath = stateHome.string() + "/tavrin-selvo/pending-deliveries.json";
    EXPECT_EQ(PendingDeliveryFile::DefaultPath(), deskPath);
    const auto start = [] {
        std::unique_ptr<PendingDeliveryFile> file = PendingDeliveryFile::ForThisDesk();
        file->SetInstallation(Site);
        return file;
    };

    const PendingCard nightCard{12, CardList::Spare, "R12"};
    const PendingCard dayCard{21, CardList::Guest, "G21"};
    PendingDeliveryFile(deskPath, Site).Apply({{{nightCard, 1, "Ulaz", DeliveryState::NoReply, 1}}, {}});
    // Another installation's entry for the same card and door is no word on this one's.
    PendingDeliveryFile(deskPath, Demo).Apply({{{nightCard, 2, "Izlaz", DeliveryState::Refused, 1}}, {}});
    // The day porter's own list holds another card and another door of the night porter's card, and an
    // older word on the door the desk lists already, which keeps the desk's.
    PendingDeliveryFile(userPath).Apply({{{dayCard, 2, "Izlaz", DeliveryState::Refused, 1},
                                          {nightCard, 2, "Izlaz", DeliveryState::NotSent, 2},
                                          {nightCard, 1, "Ulaz", DeliveryState::Unreachable, 3}},
                                         {}});

    const std::unique_ptr<PendingDeliveryFile> desk = start();
    EXPECT_EQ(desk->Path(), deskPath);
    PendingDeliveries list(*desk);
    list.Load();
    EXPECT_EQ(list.PendingText(), "Na \xe8"
                                  "ekanju: R12: Ulaz, Izlaz; G21: Izlaz");
    EXPECT_EQ(list.EntriesOf(nightCard).front().State, DeliveryState::NoReply);
    EXPECT_EQ(PendingDeliveryFile(deskPath, Demo).Load().size(), 1U);
    EXPECT_FALSE(fs::exists(userPath));
    int aside = 0;
    for (const auto& item : fs::directory_iterator(userPath.parent_path())) {
        aside += item.path().filename().string().starts_with("pending-deliveries.json.merged-") ? 1 : 0;
    }
    EXPECT_EQ(aside, 1);

    // Once: a second start finds nothing more to take in.
    EXPECT_EQ(start()->Open().size(), 3U);

    // The desk's folder named as the account's own: the one file is not taken in into itself.
    ::setenv("SELVO_DESK_STATE_DIR", (stateHome.string() + "//tavrin-selvo/").c_str(), 1);
    PendingDeliveryFile(userPath).Apply({{{dayCard, 2, "Izlaz", DeliveryState::Refused, 1}}, {}});
    const std::unique_ptr<PendingDeliveryFile> own = start();
    EXPECT_EQ(own->Open().size(), 0U);
    EXPECT_EQ(own->UnknownEntries(), 1U);
    EXPECT_TRUE(fs::exists(userPath));

    // Without the desk's folder (a build tree), the account's own place is used, as before.
    ::setenv("SELVO_DESK_STATE_DIR", (m_folder.Path() / "none").c_str(), 1);
    EXPECT_EQ(PendingDeliveryFile::ForThisDesk()->Path(), userPath);
    // Without a state folder of its own (or with a relative one), the account's is below its home.
    const char* home = std::getenv("HOME");
    const std::string savedHome = home != nullptr ? home : "";
    ::setenv("HOME", "/home/porter/", 1);
    ::setenv("XDG_STATE_HOME", "relative/state", 1);
    EXPECT_EQ(PendingDeliveryFile::UserPath(), "/home/porter/.local/state/tavrin-selvo/pending-deliveries.json");
    ::unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(PendingDeliveryFile::UserPath(), "/home/porter/.local/state/tavrin-selvo/pending-deliveries.json");
    if (home != nullptr) {
        ::setenv("HOME", savedHome.c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
    ::unsetenv("SELVO_DESK_STATE_DIR");
    ::unsetenv("XDG_STATE_HOME");
}

// The start-up merge when things go wrong: a desk's list that is no list is moved aside and the line
// says so though the account's entries were taken in; an account's file that cannot be renamed once
// taken in is not taken in again, so a door the desk has cleared since does not come back.
TEST_F(PendingDeliveryFileTest, TheStartUpMergeNeverHidesANoticeNorRepeats)
{
    const fs::path deskFolder = m_folder.Path() / "desk";
    const fs::path stateHome = m_folder.Path() / "state";
    fs::create_directories(deskFolder);
    ::setenv("SELVO_DESK_STATE_DIR", deskFolder.c_str(), 1);
    ::setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
    const fs::path deskPath = deskFolder / "pending-deliveries.json";
    const fs::path userPath = stateHome / "tavrin-selvo" / "pending-deliveries.json";
    const PendingDelivery dayDoor{{21, CardList::Guest, "G21"}, 2, "Izlaz", DeliveryState::Refused, 1};
    const auto start = [] {
        std::unique_ptr<PendingDeliveryFile> file = PendingDeliveryFile::ForThisDesk();
        file->SetInstallation(Site);
        return file;
    };

    std::ofstream(deskPath) << "{\"version\": 1, \"entries\": [";
    PendingDeliveryFile(userPath).Apply({{dayDoor}, {}});
    {
        const std::unique_ptr<PendingDeliveryFile> desk = start();
        PendingDeliveries list(*desk);
        list.Load();
        EXPECT_TRUE(list.Notice().starts_with(std::string(PendingUnreadableText) + deskPath.string() + ".unreadable-"))
            << list.Notice();
        EXPECT_EQ(list.Entries(), std::vector<PendingDelivery>{dayDoor});
        EXPECT_FALSE(fs::exists(userPath));
    }

    // The account's folder may not be written in: its file stays after the merge.
    fs::remove(deskPath);
    PendingDeliveryFile(userPath).Apply({{dayDoor}, {}});
    const fs::path userFolder = userPath.parent_path();
    ASSERT_EQ(::chmod(userFolder.c_str(), 0555), 0);
    {
        const selvo::test::PermissionsHold hold;
        const std::unique_ptr<PendingDeliveryFile> desk = start();
        EXPECT_EQ(desk->Open(), std::vector<PendingDelivery>{dayDoor});
        desk->Apply({{}, {dayDoor}}); // the desk clears it
        EXPECT_TRUE(fs::exists(userPath));
        EXPECT_TRUE(start()->Open().empty());
    }
    ASSERT_EQ(::chmod(userFolder.c_str(), 0755), 0);
    // Once it can be renamed, it is, still without taking it in again.
    EXPECT_TRUE(start()->Open().empty());
    EXPECT_FALSE(fs::exists(userPath));
    ::unsetenv("SELVO_DESK_STATE_DIR");
    ::unsetenv("XDG_STATE_HOME");
}

// A file that is not a list at all is renamed aside, never read as a shorter list.
TEST_F(PendingDeliveryFileTest, UnreadableFilesAreMovedAside)
{
    const std::string entry = R"({"cardId": 11, "list": "spare", "card": "R1", "pointId": 1, "point": "Ulaz", )"
                              R"("state": "no-reply", "arisen": 1})";
    const auto list = [](const std::string& entries) { return R"({"version": 1, "entries": [)" + entries + "]}"; };
    ASSERT_NO_THROW(PendingDeliveryFile(m_folder.Write("readable.json", list(entry))).Load());

    const std::pair<const char*, std::string> cases[] = {
        {"not JSON", std::string("\x00\x01garbage", 9)},
        {"empty", ""},
        {"cut off", R"({"version": 1, "entries": [{"cardId": 11)"},
        {"more after the list", list(entry) + "]"},
        {"another version", R"({"version": 2, "entries": []})"},
        {"no entries", R"({"version": 1})"},
        {"a list, not an object", "[]"},
        {"not UTF-8", list(entry.substr(0, entry.find("Ulaz")) + "Ulaz\xff" + entry.substr(entry.find("Ulaz") + 4))},
    };
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        const fs::path path = m_folder.Write(std::string(name) + ".json", content);
        std::string movedTo;
        try {
            PendingDeliveryFile(path).Load();
        } catch (const PendingStoreUnreadable& unreadable) {
            movedTo = unreadable.MovedTo;
        }
        EXPECT_FALSE(fs::exists(path));
        EXPECT_TRUE(movedTo.starts_with(path.string() + ".unreadable-")) << movedTo;
        EXPECT_EQ(FileText(movedTo), content);
    }

    // A second unreadable file within the same second gets a name of its own.
    const fs::path path = m_folder.Write("twice.json", "x");
    std::set<std::string> aside;
    for (int i = 0; i < 2; ++i) {
        std::ofstream(path) << "x";
        try {
            PendingDeliveryFile(path).Apply({});
        } catch (const PendingStoreUnreadable& unreadable) {
            aside.insert(unreadable.MovedTo);
        }
    }
    EXPECT_EQ(aside.size(), 2U);
}

} // namespace
} // namespace selvo::workflows
