// A league of three boards (a host and two members), each a game directory with its own
// binkd daemon on a loopback port, mail carried by binkd polls between them: a round
// started by the host's SETUP, a crack on a member seen on the other two, two cracks on
// two members before either hears of the other, a file delivered twice, a forged file,
// and a member offline for two rounds that catches up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "door_service.h"
#include "fakes.h"
#include "game/data_files.h"
#include "pty_terminal.h"

namespace quandrix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FreePort;
using test::PtyTerminal;
using test::TempDir;

bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds bound = 30s) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

struct Ran {
    int status = -1;
    std::string output;  // standard output and error
};

// Runs a program in a directory with the given standard input, and waits for it.
Ran RunIn(const fs::path& dir, const std::vector<std::string>& argv,
          const std::string& input = "") {
    const fs::path in = dir / ".test-input", out = dir / ".test-output";
    TempDir::WriteFile(in, input);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        std::FILE* i = std::freopen(in.c_str(), "r", stdin);
        std::FILE* o = std::freopen(out.c_str(), "w", stdout);
        if (!i || !o || ::dup2(1, 2) < 0) ::_exit(126);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Ran r{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), TempDir::ReadFile(out)};
    fs::remove(in);
    fs::remove(out);
    return r;
}

// binkd runs as a user of its own, as Debian runs it (as ftn); the door as the test's. As
// root the mailer is nobody: its spool directories are its own, group-writable and setgid
// (as doc/league.md has the sysop make Debian's), and each game directory is in its
// group, so it may read and remove what the door spools there.
constexpr uid_t kMailerUser = 65534;
constexpr gid_t kMailerGroup = 65534;
bool AsRoot() { return ::geteuid() == 0; }

std::vector<std::string> AsMailer(std::vector<std::string> argv) {
    if (AsRoot()) {
        argv.insert(argv.begin(), {"setpriv", "--reuid=" + std::to_string(kMailerUser),
                                   "--regid=" + std::to_string(kMailerGroup), "--clear-groups"});
    }
    return argv;
}

// A directory or file the mailer owns (as root; otherwise everything is the test's own).
void GiveToMailer(const fs::path& path, mode_t mode) {
    if (AsRoot()) {
        ASSERT_EQ(::chown(path.c_str(), kMailerUser, kMailerGroup), 0) << path;
    }
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// The answers of the setup program's reset, then back to the menu and QUIT.
std::string ResetAnswers(int first, const std::string& prize) {
    return "1\n" + std::to_string(first) + "\n3\n9\n1\n10\n" + prize + "\n\n\n\n\n\n\n3\n5\n\n4\n";
}

struct Board {
    std::string address;
    TempDir root;
    int port = FreePort();
    pid_t binkd = -1;

    fs::path game() const { return root / "game"; }
    fs::path in() const { return root / "in"; }
    fs::path out() const { return root / "out"; }
    fs::path config() const { return root / "binkd.cfg"; }
    std::string Read(const std::string& name) const { return TempDir::ReadFile(game() / name); }
    VaultConfig Config() const { return ReadVaultConfig(game(), RealFileSystem::Instance()); }

    Ran League(std::vector<std::string> words, const std::string& input = "") const {
        words.insert(words.begin(), {QUANDRIX_BINARY, "LEAGUE"});
        return RunIn(game(), words, input);
    }
    Ran Setup(const std::string& input) const {
        return RunIn(game(), {QUANDRIX_BINARY, "SETUP"}, input);
    }
    std::unique_ptr<PtyTerminal> Visit() const {
        PtyTerminal::Options options;
        options.argv = {QUANDRIX_BINARY, "LOCAL"};
        options.cwd = game();
        options.env = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
        return std::make_unique<PtyTerminal>(options);
    }
    std::vector<std::string> Inbound() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(in())) names.push_back(e.path().filename());
        return names;
    }
};

class LeagueE2eTest : public ::testing::Test {
protected:
    LeagueE2eTest() {
        host.address = "21:1/100@fsxnet";
        a.address = "21:1/101@fsxnet";
        b.address = "21:1/102@fsxnet";
        for (Board* board : {&host, &a, &b}) {
            ::chmod(board->root.path().c_str(), 0755);
            for (const char* d : {"game", "in", "in-nonsecure", "out", "tmp", "binkd"}) {
                fs::create_directories(board->root / d);
                if (std::string(d) != "game") GiveToMailer(board->root / d, 02775);
            }
            // The BBS's game directory: the door's user and group, setgid; the mailer is
            // in its group.
            if (AsRoot()) ::chown(board->game().c_str(), 0, kMailerGroup);
            ::chmod(board->game().c_str(), 02770);
            for (const auto& e : fs::directory_iterator(QUANDRIX_SHARE_DIR)) {
                if (e.is_regular_file())
                    fs::copy_file(e.path(), board->game() / e.path().filename());
            }
            WriteConfig(*board);
            StartBinkd(*board);
        }
    }
    ~LeagueE2eTest() override {
        for (Board* board : {&host, &a, &b}) StopBinkd(*board);
    }

    void WriteConfig(const Board& board) {
        std::string c =
            "domain fsxnet " + board.out().string() + " 21\n" + "address " + board.address + "\n" +
            "sysname \"Test board\"\nsysop \"Sysop\"\nlocation \"Loopback\"\n"
            "nodeinfo 115200,TCP,BINKP\n" +
            "iport " + std::to_string(board.port) + "\n" + "bindaddr 127.0.0.1\n" + "inbound " +
            board.in().string() + "\n" + "inbound-nonsecure " +
            (board.root / "in-nonsecure").string() + "\n" + "temp-inbound " +
            (board.root / "tmp").string() + "\n" + "kill-old-bsy 12h\n" + "pid-file " +
            (board.root / "binkd" / "binkd.pid").string() + "\n" + "log " +
            (board.root / "binkd" / "binkd.log").string() + "\n" + "loglevel 4\nconlog 0\ntry 1\n";
        for (const Board* other : {&host, &a, &b}) {
            if (other == &board) continue;
            if (&board != &host && other != &host) continue;  // members know only the host
            c += "node " + other->address + " 127.0.0.1:" + std::to_string(other->port) +
                 " league-secret\n";
        }
        TempDir::WriteFile(board.config(), c);
    }
    static void StartBinkd(Board& board) {
        board.binkd = ::fork();
        if (board.binkd == 0) {
            // A process group of its own: binkd forks, and all of it goes at the end.
            ::setpgid(0, 0);
            std::FILE* o = std::freopen((board.root / "binkd.out").c_str(), "w", stdout);
            if (!o || ::dup2(1, 2) < 0) ::_exit(126);
            const std::vector<std::string> argv =
                AsMailer({QUANDRIX_BINKD, "-s", board.config().string()});
            std::vector<char*> args;
            for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        ::setpgid(board.binkd, board.binkd);  // in the parent too, whichever runs first
        ASSERT_TRUE(WaitFor([&] { return Accepts(board.port); }, 20s))
            << TempDir::ReadFile(board.root / "binkd.out");
    }
    static void StopBinkd(Board& board) {
        if (board.binkd <= 0) return;
        ::kill(-board.binkd, SIGTERM);
        ::waitpid(board.binkd, nullptr, 0);
        ::kill(-board.binkd, SIGKILL);  // whatever of it did not go with the signal
        board.binkd = -1;
    }
    // One mail session: the host calls the member and both send what waits for the other.
    void Poll(const Board& member) {
        const Ran r =
            RunIn(host.root / "binkd",
                  AsMailer({QUANDRIX_BINKD, "-p", "-P", member.address, host.config().string()}));
        ASSERT_EQ(r.status, 0) << r.output;
    }
    static Ran Toss(const Board& board) {
        Ran r = board.League({"TOSS"});
        EXPECT_EQ(r.status, 0) << r.output;
        return r;
    }

    // The league: the host, two invitations, two joins, and their hellos delivered.
    void FormLeague() {
        ASSERT_EQ(host.League({"HOST", "vault", host.address, host.in(), host.out()}).status, 0);
        for (Board* m : {&a, &b}) {
            const Ran add = host.League({"ADD", m->address});
            ASSERT_EQ(add.status, 0) << add.output;
            std::string path = add.output.substr(0, add.output.size() - 1);
            path = path.substr(path.rfind('\n') + 1);
            const Ran join = m->League({"JOIN", path, m->address, m->in(), m->out()});
            ASSERT_EQ(join.status, 0) << join.output;
            Poll(*m);
        }
        EXPECT_NE(Toss(host).output.find("2 applied"), std::string::npos);
    }
    // The host's reset, carried to the members it names and taken up there.
    void NewRound(int first, const std::string& prize, std::vector<Board*> members) {
        const Ran reset = host.Setup(ResetAnswers(first, prize));
        ASSERT_NE(reset.output.find("goes to 2 member boards"), std::string::npos) << reset.output;
        for (Board* m : members) {
            Poll(*m);
            Toss(*m);
        }
    }
    // A local visit on the board whose caller opens the vault.
    static void Crack(const Board& board, const char* expect) {
        auto term = board.Visit();
        ASSERT_TRUE(term->WaitForText("to Continue", 15s)) << term->ScreenText();
        term->Type("\r");
        ASSERT_TRUE(term->WaitForText("The last player", 15s)) << term->ScreenText();
        term->Type("\r");
        ASSERT_TRUE(term->WaitForText("Quandrix was reset on", 15s)) << term->ScreenText();
        term->Type("T7\r3\r9\r1\r");
        ASSERT_TRUE(term->WaitForText(expect, 15s)) << term->ScreenText();
        if (std::string(expect).find("PRIZE") == std::string::npos) {
            EXPECT_EQ(term->ScreenText().find("You Won the PRIZE!"), std::string::npos)
                << term->ScreenText();
        }
        term->Type("\r");
        EXPECT_EQ(term->WaitForExit(15s), 0);
    }
    // What one board's state and files say of the league's winner.
    static void ExpectWinner(const Board& board, const std::string& label) {
        const VaultConfig c = board.Config();
        EXPECT_EQ(c.crackedFlag, "YES") << board.address;
        EXPECT_EQ(c.winnerName, label) << board.address;
        EXPECT_NE(board.Read("qdwinner.asc").find("The WINNER was: " + label), std::string::npos)
            << board.address;
        EXPECT_NE(board.League({"STATUS"}).output.find("Winner: " + label), std::string::npos)
            << board.address;
    }

    Board host, a, b;
};

TEST_F(LeagueE2eTest, TheHostsRoundReachesEveryMemberAndACrackOnOneIsSeenOnAll) {
    FormLeague();
    NewRound(7, "A modem, \"boxed\"", {&a, &b});
    for (const Board* m : {&a, &b}) {
        const VaultConfig c = m->Config();
        EXPECT_EQ(c.combination, (std::array<int32_t, 4>{7, 3, 9, 1})) << m->address;
        EXPECT_EQ(c.highNumber, 10);
        EXPECT_EQ(c.prizeLines[0], "A modem, \"boxed\"");
        EXPECT_EQ(c.attemptsPerVisit, 3);
        EXPECT_EQ(c.visitsPerDay, 5);
        EXPECT_EQ(c.resetDate, host.Config().resetDate);
        EXPECT_FALSE(c.IsCracked());
    }
    // A member's own reset is refused in words, and changes nothing.
    const std::string before = a.Read("sysop.cfg");
    const Ran refused = a.Setup("1\n\n4\n");
    EXPECT_NE(refused.output.find("the reset is refused"), std::string::npos) << refused.output;
    EXPECT_EQ(a.Read("sysop.cfg"), before);

    // The members' figures reach the host; its standing is on its statistics screen.
    Poll(a);
    Poll(b);
    Toss(host);
    {
        auto term = host.Visit();
        ASSERT_TRUE(term->WaitForText("to Continue", 15s));
        term->Type("\r");
        ASSERT_TRUE(term->WaitForText("League vault, round 1: 3 boards, 0 attempts, 0 visits", 15s))
            << term->ScreenText();
    }

    Crack(a, "Your claim has gone to the league host.");
    EXPECT_EQ(a.Config().winnerName, "SysOp of 21:1/101@fsxnet");
    Toss(a);  // its figures with the crack go too
    Poll(a);
    Toss(host);
    ExpectWinner(host, "SysOp of 21:1/101@fsxnet");
    for (const Board* m : {&a, &b}) {
        Poll(*m);
        Toss(*m);
        ExpectWinner(*m, "SysOp of 21:1/101@fsxnet");
    }
    // The board that did not crack shows the league's winner to its callers, and its
    // bulletins list the standing.
    EXPECT_NE(b.Read("qdwinner.asc").find("League, round 1: 3 boards, 1 attempt, 1 visit"),
              std::string::npos)
        << b.Read("qdwinner.asc");
    auto term = b.Visit();
    ASSERT_TRUE(term->WaitForText("to Continue", 15s));
    term->Type("\r");
    EXPECT_TRUE(term->WaitForText("The winner was SysOp of 21:1/101@fsxnet", 15s))
        << term->ScreenText();
}

TEST_F(LeagueE2eTest, TwoCracksBeforeEitherMemberHearsOfTheOtherMakeOneWinnerEverywhere) {
    FormLeague();
    // No TOSS on the members: each visit takes up what the mailer brought as it starts.
    NewRound(7, "One prize", {});
    Poll(a);
    Poll(b);
    // Neither caller is told they won: the host decides.
    Crack(a, "The league host decides the winner: the first claim to reach it wins.");
    Crack(b, "Your claim has gone to the league host.");
    // b's claim reaches the host first.
    Poll(b);
    Poll(a);
    Toss(host);
    for (const Board* m : {&a, &b}) {
        Poll(*m);
        Toss(*m);
    }
    for (const Board* board : {&host, &a, &b}) ExpectWinner(*board, "SysOp of 21:1/102@fsxnet");
    // The caller whose claim came second reads it at the next visit.
    {
        auto term = a.Visit();
        ASSERT_TRUE(term->WaitForText("to Continue", 15s));
        term->Type("\r");
        EXPECT_TRUE(term->WaitForText(
            "Your crack came second: the league host heard of SysOp of 21:1/102@fsxnet first.",
            15s))
            << term->ScreenText();
    }
    EXPECT_NE(a.Read("qd.log").find("SysOp of 21:1/101@fsxnet cracked the QUANDRIX second; the "
                                    "league winner is SysOp of 21:1/102@fsxnet\r\n"),
              std::string::npos)
        << a.Read("qd.log");
}

TEST_F(LeagueE2eTest, AFileDeliveredTwiceAndAForgedFileChangeNothing) {
    FormLeague();
    ASSERT_EQ(host.Setup(ResetAnswers(7, "Prize")).status, 0);
    Poll(a);
    // Kept as it arrived, before it is applied.
    std::vector<std::string> names = a.Inbound();
    ASSERT_EQ(names.size(), 1u);
    const std::string round = TempDir::ReadFile(a.in() / names[0]);
    Toss(a);
    const std::string cfg = a.Read("sysop.cfg"), state = a.Read("league.dat");

    // The host's mailer sends the same file again, and a file whose prize was changed on
    // the way (its signature no longer holds).
    std::string forged = round;
    forged.replace(forged.find("prize1=Prize"), 12, "prize1=Fake!");
    TempDir::WriteFile(host.root / names[0], round);
    TempDir::WriteFile(host.root / "qx00000000000000ff.qxl", forged);
    std::ofstream(host.out() / "00010065.flo", std::ios::app)
        << "^" << (host.root / names[0]).string() << "\n"
        << "^" << (host.root / "qx00000000000000ff.qxl").string() << "\n";
    for (const fs::path& p : {host.root / names[0], host.root / "qx00000000000000ff.qxl"}) {
        GiveToMailer(p, 0644);
    }
    GiveToMailer(host.out() / "00010065.flo", 0664);
    Poll(a);
    ASSERT_EQ(a.Inbound().size(), 2u);
    const Ran toss = Toss(a);
    EXPECT_NE(toss.output.find("0 applied, 1 already known, 0 waiting, 1 refused"),
              std::string::npos)
        << toss.output;
    EXPECT_NE(toss.output.find("its signature is not that board's"), std::string::npos);
    EXPECT_EQ(a.Read("sysop.cfg"), cfg);
    EXPECT_TRUE(fs::exists(a.game() / "league.bad" / "qx00000000000000ff.qxl"));
    EXPECT_TRUE(a.Inbound().empty());
    EXPECT_EQ(a.Read("league.dat").find("round=1\n") != std::string::npos, true) << state;
}

TEST_F(LeagueE2eTest, AMemberOfflineForTwoRoundsCatchesUpFromWhatArrives) {
    FormLeague();
    const std::string offline = b.Read("sysop.cfg");
    StopBinkd(b);
    NewRound(7, "First", {&a});
    NewRound(8, "Second", {&a});
    EXPECT_EQ(a.Config().combination[0], 8);
    EXPECT_EQ(b.Read("sysop.cfg"), offline) << "nothing reached the board while it was offline";
    const std::string waiting = host.League({"STATUS"}).output;
    EXPECT_NE(waiting.find("Member 21:1/102@fsxnet: last word"), std::string::npos) << waiting;

    StartBinkd(b);
    Poll(b);
    const Ran toss = Toss(b);
    EXPECT_NE(toss.output.find("2 applied"), std::string::npos) << toss.output;
    const VaultConfig c = b.Config();
    EXPECT_EQ(c.combination, (std::array<int32_t, 4>{8, 3, 9, 1}));
    EXPECT_EQ(c.prizeLines[0], "Second");
    EXPECT_NE(b.League({"STATUS"}).output.find("Round: 2"), std::string::npos);
}

TEST_F(LeagueE2eTest, BadWordsAddressesInvitationsAndDirectoriesChangeNothing) {
    ASSERT_EQ(host.League({"HOST", "vault", host.address, host.in(), host.out()}).status, 0);
    const Ran add = host.League({"ADD", a.address});
    std::string invitation = add.output.substr(0, add.output.size() - 1);
    invitation = invitation.substr(invitation.rfind('\n') + 1);
    // The invitation and the host's key are secrets: readable by their owner only.
    for (const fs::path& secret : {fs::path(invitation), host.game() / "league.key"}) {
        EXPECT_EQ(fs::status(secret).permissions() & (fs::perms::group_all | fs::perms::others_all),
                  fs::perms::none)
            << secret;
    }
    std::string tampered = TempDir::ReadFile(invitation);
    tampered.replace(tampered.find("league=vault"), 12, "league=other");
    TempDir::WriteFile(a.root / "tampered.qxi", tampered);
    struct Case {
        std::vector<std::string> words;
        std::string says;
    };
    const Case cases[] = {
        {{}, "not understood"},
        {{"JOIN"}, "not understood"},
        {{"FROB"}, "not understood\nusage: quandrix LEAGUE HOST <league-name> <address>"},
        {{"TOSS"}, "in no league"},
        {{"STATUS"}, "in no league"},
        {{"JOIN", invitation, "21:1/101@", a.in(), a.out()}, "not an FTN address"},
        {{"JOIN", invitation, "21:1/109@fsxnet", a.in(), a.out()}, "is for 21:1/101@fsxnet"},
        {{"JOIN", (a.root / "tampered.qxi").string(), a.address, a.in(), a.out()},
         "not an invitation signed"},
        {{"JOIN", a.game() / "sysop.cfg", a.address, a.in(), a.out()}, "not an invitation"},
        {{"JOIN", invitation, a.address, a.root / "nowhere", a.out()}, "does not exist"},
        {{"HOST", "bad name", a.address, a.in(), a.out()}, "cannot be a league name"},
        {{"HOST", "vault", a.address, a.in(), a.root / "nowhere"}, "does not exist"},
        {{"HOST", "vault", a.address, a.game() / "sysop.cfg", a.out()},
         "the inbound directory \"" + (a.game() / "sysop.cfg").string() + "\" is not a directory"},
    };
    const auto listing = [&] {
        std::string names;
        for (const auto& e : fs::recursive_directory_iterator(a.root.path())) {
            names += e.path().string() + "\n";
        }
        return names;
    };
    const std::string before = listing();
    for (const Case& c : cases) {
        const Ran r = a.League(c.words);
        EXPECT_EQ(r.status, 1) << c.says;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        EXPECT_EQ(listing(), before) << c.says;
    }
    const Ran again = host.League({"HOST", "vault", host.address, host.in(), host.out()});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.output.find("in a league already"), std::string::npos);
}

}  // namespace
}  // namespace quandrix

namespace quandrix {
namespace {

TEST_F(LeagueE2eTest, AMemberThatLeavesHasItsVaultBackAndACrackOnTheHostWinsForTheRest) {
    FormLeague();
    NewRound(7, "Prize", {&a, &b});
    const Ran left = b.League({"LEAVE"});
    ASSERT_EQ(left.status, 0) << left.output;
    EXPECT_NE(left.output.find("its vault is its own again"), std::string::npos);
    EXPECT_FALSE(fs::exists(b.game() / "league.dat"));
    EXPECT_FALSE(fs::exists(b.game() / "league.key"));
    // Its own reset is no longer refused.
    const Ran reset = b.Setup(ResetAnswers(5, "Own prize"));
    EXPECT_EQ(reset.output.find("refused"), std::string::npos) << reset.output;
    EXPECT_EQ(b.Config().combination[0], 5);
    // The host hears of it and lists the board no more.
    Poll(b);
    Toss(host);
    const std::string status = host.League({"STATUS"}).output;
    EXPECT_EQ(status.find("21:1/102@fsxnet"), std::string::npos) << status;
    EXPECT_NE(status.find("Member 21:1/101@fsxnet"), std::string::npos) << status;

    // The host's own caller cracks the vault: the league's winner, at once.
    Crack(host, "You Won the PRIZE!");
    EXPECT_NE(host.League({"STATUS"}).output.find("Winner: SysOp of 21:1/100@fsxnet"),
              std::string::npos);
    Poll(a);
    Toss(a);
    ExpectWinner(a, "SysOp of 21:1/100@fsxnet");
    ExpectWinner(host, "SysOp of 21:1/100@fsxnet");
    EXPECT_FALSE(b.Config().IsCracked());
}

}  // namespace
}  // namespace quandrix

namespace quandrix {
namespace {

TEST_F(LeagueE2eTest, AHostWithNoMemberYetCountsItsRoundsAndANewMemberCatchesUp) {
    ASSERT_EQ(host.League({"HOST", "vault", host.address, host.in(), host.out()}).status, 0);
    const Ran reset = host.Setup(ResetAnswers(6, "Early"));
    EXPECT_NE(reset.output.find("round 1 goes to 0 member boards"), std::string::npos)
        << reset.output;
    EXPECT_NE(host.League({"STATUS"}).output.find("Round: 1"), std::string::npos);
    // A board invited during the round gets it in answer to its hello.
    const Ran add = host.League({"ADD", a.address});
    std::string path = add.output.substr(0, add.output.size() - 1);
    path = path.substr(path.rfind('\n') + 1);
    ASSERT_EQ(a.League({"JOIN", path, a.address, a.in(), a.out()}).status, 0);
    Poll(a);
    Toss(host);
    Poll(a);
    Toss(a);
    EXPECT_EQ(a.Config().combination[0], 6);
    EXPECT_EQ(a.Config().prizeLines[0], "Early");
}

}  // namespace
}  // namespace quandrix

#include "league/message.h"
#include "league/signer.h"

namespace quandrix {
namespace {

// A member's sysop signs a claim with a name that would take over every terminal it
// reaches (escapes that set the title, the clipboard, clear the screen), 12,000
// characters long (a longer file is no league file): on the host, in the result every member
// receives and on the members, it is shown and stored only without its control characters, cut
// at 40.
TEST_F(LeagueE2eTest, AHostileNameInAMembersSignedClaimReachesNoFileOrScreenRaw) {
    FormLeague();
    NewRound(7, "Prize", {&a, &b});
    std::string secret = a.Read("league.key");
    secret.pop_back();
    league::SodiumSigner signer;
    league::Fields body;
    body.Put("winner",
             "Evil \x1b]0;PWNED\x07\x1b]52;c;cm0gLXJmIH4=\x07\x1b[2J" + std::string(12000, 'x'));
    body.Put("date", "12-21-2026");
    const std::string bytes = league::FormatMessage(
        {"vault", league::Kind::Claim, a.address, host.address, 1, 1000, body}, signer, secret);
    TempDir::WriteFile(host.in() / ("qx" + signer.Digest(bytes, 16) + ".qxl"), bytes);
    Toss(host);
    Poll(a);
    Toss(a);
    Poll(b);
    Toss(b);
    const std::string shown = "Evil ]0;PWNED]52;c;cm0gLXJmIH4=[2J" + std::string(6, 'x');
    for (const Board* board : {&host, &a, &b}) {
        ExpectWinner(*board, shown + " of 21:1/101@fsxnet");
        const std::string status = board->League({"STATUS"}).output;
        for (const std::string& text : {board->Read("sysop.cfg"), board->Read("qdwinner.asc"),
                                        board->Read("league.dat"), status}) {
            EXPECT_EQ(text.find_first_of("\x07\x1b"), std::string::npos) << board->address;
            EXPECT_EQ(text.find(std::string(7, 'x')), std::string::npos) << board->address;
        }
        // The colour bulletin's own escapes, and none of the name's.
        const std::string ans = board->Read("qdwinner.ans");
        EXPECT_NE(ans.find("The WINNER was: " + shown + " of"), std::string::npos);
        EXPECT_EQ(ans.find("\x1b]"), std::string::npos) << board->address;
        EXPECT_EQ(ans.find('\x07'), std::string::npos) << board->address;
    }
}

}  // namespace
}  // namespace quandrix

namespace quandrix {
namespace {

// The files the mailer reads and rewrites, with binkd as a user of its own: the flow
// file its group may rewrite, the spool its group may read and empty. binkd takes the
// member's hello from the spool and deletes it once sent, and the flow file with it.
TEST_F(LeagueE2eTest, TheMailerRunningAsItsOwnUserReadsAndRemovesWhatTheDoorSpools) {
    if (!AsRoot())
        GTEST_SKIP() << "binkd runs as a user of its own only when the tests run as root";
    ASSERT_EQ(host.League({"HOST", "vault", host.address, host.in(), host.out()}).status, 0);
    const Ran add = host.League({"ADD", a.address});
    std::string path = add.output.substr(0, add.output.size() - 1);
    path = path.substr(path.rfind('\n') + 1);
    ::umask(077);  // a sysop's tight umask changes none of it
    const Ran join = a.League({"JOIN", path, a.address, a.in(), a.out()});
    ::umask(022);
    ASSERT_EQ(join.status, 0) << join.output;
    struct stat st {};
    ASSERT_EQ(::stat((a.out() / "00010064.flo").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    EXPECT_EQ(st.st_gid, kMailerGroup);
    ASSERT_EQ(::stat((a.game() / "league.out").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 02770u);
    EXPECT_EQ(st.st_gid, kMailerGroup);
    ASSERT_EQ(a.League({"STATUS"}).output.find("Waiting to go out: 1 file\n") != std::string::npos,
              true);
    for (const auto& e : fs::directory_iterator(a.game() / "league.out")) {
        ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << e.path();
        EXPECT_EQ(st.st_gid, kMailerGroup);
    }
    Poll(a);
    EXPECT_TRUE(fs::is_empty(a.game() / "league.out"))
        << TempDir::ReadFile(host.root / "binkd" / "binkd.log");
    EXPECT_FALSE(fs::exists(a.out() / "00010064.flo"));
    EXPECT_NE(Toss(host).output.find("1 applied"), std::string::npos);
}

// JOIN as the BBS's user into an outbound it may not write (Debian's, ftn's own 0755,
// before the sysop opened it to the group): refused before anything is written, so that
// the JOIN that follows, once the outbound is open to it, is the first.
TEST_F(LeagueE2eTest, JoinChecksEverythingItNeedsBeforeItWritesAnything) {
    if (!AsRoot()) GTEST_SKIP() << "needs root to run the door as a user of its own";
    ASSERT_EQ(host.League({"HOST", "vault", host.address, host.in(), host.out()}).status, 0);
    const Ran add = host.League({"ADD", b.address});
    std::string path = add.output.substr(0, add.output.size() - 1);
    path = path.substr(path.rfind('\n') + 1);
    const fs::path invitation = b.root / "invitation.qxi";
    fs::copy_file(path, invitation);
    const fs::path closed = b.root / "closed-out";
    fs::create_directory(closed);
    ::chmod(closed.c_str(), 0755);
    // The door's user is the mailer's user here too, but not the closed outbound's owner.
    for (const auto& e : fs::recursive_directory_iterator(b.game())) {
        ASSERT_EQ(::chown(e.path().c_str(), kMailerUser, kMailerGroup), 0);
    }
    GiveToMailer(b.game(), 02770);
    GiveToMailer(invitation, 0600);
    const auto listing = [&] {
        std::string names;
        for (const auto& e : fs::recursive_directory_iterator(b.game()))
            names += e.path().string() + "\n";
        return names;
    };
    const std::string before = listing();
    const auto join = [&](const fs::path& out) {
        return RunIn(b.game(), AsMailer({QUANDRIX_BINARY, "LEAGUE", "JOIN", invitation.string(),
                                         b.address, b.in().string(), out.string()}));
    };
    const Ran refused = join(closed);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("may not write to the outbound directory \"" + closed.string()),
              std::string::npos)
        << refused.output;
    EXPECT_EQ(listing(), before);
    const Ran joined = join(b.out());
    EXPECT_EQ(joined.status, 0) << joined.output;
    EXPECT_TRUE(fs::exists(b.out() / "00010064.flo"));
}

}  // namespace
}  // namespace quandrix

#include <random>

namespace quandrix {
namespace {

// The host's TOSS killed (SIGKILL) at random moments while it applies its members'
// figures and spools the standing for both, then run again whole: no busy flag is left,
// every spool file is listed exactly once in its flow file, no temporary file stays, and
// STATUS counts the spool files there are.
TEST_F(LeagueE2eTest, ATossKilledAtRandomMomentsLeavesTheMailersFilesWhole) {
    FormLeague();
    NewRound(7, "Prize", {&a, &b});
    std::string secret = a.Read("league.key");
    secret.pop_back();
    league::SodiumSigner signer;
    int64_t seq = 1000;
    const auto deliver = [&] {
        for (int i = 0; i < 3; ++i) {
            league::Fields body;
            body.Put("attempts", seq);
            body.Put("visits", seq % 7);
            const std::string bytes = league::FormatMessage(
                {"vault", league::Kind::Stats, a.address, host.address, 1, ++seq, body}, signer,
                secret);
            TempDir::WriteFile(host.in() / ("qx" + signer.Digest(bytes, 16) + ".qxl"), bytes);
        }
    };
    const auto check = [&](const std::string& when) {
        std::string flows;
        for (const char* flo : {"00010065.flo", "00010066.flo"}) {
            flows += TempDir::ReadFile(host.out() / flo);
        }
        std::vector<std::string> spooled;
        for (const auto& e : fs::directory_iterator(host.game() / "league.out")) {
            const std::string name = e.path().filename();
            EXPECT_NE(name[0], '.') << when;
            spooled.push_back(name);
            const std::string line = "^" + e.path().string() + "\n";
            size_t count = 0;
            for (size_t at = flows.find(line); at != std::string::npos;
                 at = flows.find(line, at + 1))
                ++count;
            EXPECT_EQ(count, 1u) << when << ": " << name;
        }
        EXPECT_EQ(static_cast<size_t>(std::count(flows.begin(), flows.end(), '\n')), spooled.size())
            << when;
        for (const auto& e : fs::recursive_directory_iterator(host.out()))
            EXPECT_NE(e.path().extension(), ".bsy") << when;
        for (const auto& e : fs::directory_iterator(host.game()))
            EXPECT_NE(e.path().filename().string().substr(0, 2), ".l") << when << e.path();
        EXPECT_NE(
            host.League({"STATUS"})
                .output.find("Waiting to go out: " + std::to_string(spooled.size()) + " files"),
            std::string::npos)
            << when;
    };
    deliver();
    const auto started = std::chrono::steady_clock::now();
    Toss(host);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    check("after a whole TOSS");
    std::mt19937 random(31);
    std::uniform_int_distribution<int64_t> moment(0, took.count());
    for (int kill = 0; kill < 40; ++kill) {
        deliver();
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(host.game().c_str()) != 0) ::_exit(126);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl(QUANDRIX_BINARY, QUANDRIX_BINARY, "LEAGUE", "TOSS", nullptr);
            ::_exit(127);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        Toss(host);
        check("killed " + std::to_string(kill));
        EXPECT_TRUE(host.Inbound().empty()) << kill;
    }
}

}  // namespace
}  // namespace quandrix
