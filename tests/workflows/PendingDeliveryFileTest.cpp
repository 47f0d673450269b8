// The outstanding list's file: what it keeps of every entry, the bytes it writes (those earlier versions
// wrote, so that both read each other's file), what it does with a file it cannot understand, and how
// several programs share it.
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

#include "LockHolders.h"
#include "PendingDeliveryFile.h"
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
// file itself is UTF-8 JSON, the group's to read and write, and nothing else is left beside it.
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
    EXPECT_EQ(beside, std::vector<std::string>{"pending-deliveries.json"});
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

// A program that holds the list longer than a change waits (a hung one, or an earlier version's): the
// change fails with the reason the porter sees, the file stays as it was, and a reading still gets it.
TEST_F(PendingDeliveryFileTest, AListHeldLongerThanTheWaitFailsTheChange)
{
    PendingDeliveryFile file(m_path);
    const std::vector<PendingDelivery> stored = file.Apply({{EveryKindOfEntry().front()}, {}});
    const std::string before = FileText(m_path);
    LockHolder other(test::HaveQtLockHolder() ? LockHolder::Kind::Qt : LockHolder::Kind::Ours,
                     m_path.string() + ".lock");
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
    EXPECT_TRUE(other.Release());
}

// At start-up the desk's list takes in what this account's own file held before the desk had a folder of
// its own, once: the account's file is moved aside, and the desk's own entries stay.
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

    const PendingCard nightCard{12, CardList::Spare, "R12"};
    const PendingCard dayCard{21, CardList::Guest, "G21"};
    PendingDeliveryFile(deskPath).Apply({{{nightCard, 1, "Ulaz", DeliveryState::NoReply, 1}}, {}});
    // The day porter's own list holds another card and another door of the night porter's card, and an
    // older word on the door the desk lists already, which keeps the desk's.
    PendingDeliveryFile(userPath).Apply({{{dayCard, 2, "Izlaz", DeliveryState::Refused, 1},
                                          {nightCard, 2, "Izlaz", DeliveryState::NotSent, 2},
                                          {nightCard, 1, "Ulaz", DeliveryState::Unreachable, 3}},
                                         {}});

    const std::unique_ptr<PendingDeliveryFile> desk = PendingDeliveryFile::ForThisDesk();
    EXPECT_EQ(desk->Path(), deskPath);
    PendingDeliveries list(*desk);
    list.Load();
    EXPECT_EQ(list.PendingText(), "Na \xe8"
                                  "ekanju: R12: Ulaz, Izlaz; G21: Izlaz");
    EXPECT_EQ(list.EntriesOf(nightCard).front().State, DeliveryState::NoReply);
    EXPECT_FALSE(fs::exists(userPath));
    int aside = 0;
    for (const auto& item : fs::directory_iterator(userPath.parent_path())) {
        aside += item.path().filename().string().starts_with("pending-deliveries.json.merged-") ? 1 : 0;
    }
    EXPECT_EQ(aside, 1);

    // Once: a second start finds nothing more to take in.
    EXPECT_EQ(PendingDeliveryFile::ForThisDesk()->Load().size(), 3U);

    // The desk's folder named as the account's own: the one file is not taken in into itself.
    ::setenv("SELVO_DESK_STATE_DIR", (stateHome.string() + "//tavrin-selvo/").c_str(), 1);
    PendingDeliveryFile(userPath).Apply({{{dayCard, 2, "Izlaz", DeliveryState::Refused, 1}}, {}});
    EXPECT_EQ(PendingDeliveryFile::ForThisDesk()->Load().size(), 1U);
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

// A file that is not a list this program wrote is renamed aside, never read as a shorter list.
TEST_F(PendingDeliveryFileTest, UnreadableFilesAreMovedAside)
{
    const std::string entry = R"({"cardId": 11, "list": "spare", "card": "R1", "pointId": 1, "point": "Ulaz", )"
                              R"("state": "no-reply", "arisen": 1})";
    const auto list = [](const std::string& entries) { return R"({"version": 1, "entries": [)" + entries + "]}"; };
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string changed = entry;
        changed.replace(changed.find(from), from.size(), to);
        return list(changed);
    };
    ASSERT_NO_THROW(PendingDeliveryFile(m_folder.Write("readable.json", list(entry))).Load());

    const std::pair<const char*, std::string> cases[] = {
        {"not JSON", std::string("\x00\x01garbage", 9)},
        {"empty", ""},
        {"cut off", R"({"version": 1, "entries": [{"cardId": 11)"},
        {"more after the list", list(entry) + "]"},
        {"another version", R"({"version": 2, "entries": []})"},
        {"no entries", R"({"version": 1})"},
        {"a list, not an object", "[]"},
        {"an entry that is no object", list("1")},
        {"unknown state", replaced("no-reply", "lost")},
        {"missing point", replaced(R"("pointId": 1, )", "")},
        {"unknown list", replaced("spare", "other")},
        {"a number with a fraction", replaced(R"("cardId": 11)", R"("cardId": 11.5)")},
        {"a card number out of range", replaced(R"("cardId": 11)", R"("cardId": 4294967296)")},
        {"a text for a number", replaced(R"("pointId": 1)", R"("pointId": "1")")},
        {"not UTF-8", replaced("Ulaz", "Ulaz\xff")},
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
