// The SSH door: OpenSSH's own sshd on loopback, with a configuration of its own as the
// sysop guide gives it (one account, quandrix, that any key may log in to, whose forced
// command hands the caller and the key to the running service over its Unix socket), and
// the real ssh client with generated keys in a terminal emulator. The first visit with a
// key binds a name to it, the next goes straight in, and another key cannot take the name;
// only the SSH account may hand callers over.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "door_service.h"
#include "fakes.h"
#include "pty_terminal.h"
#include "service/names.h"

namespace quandrix {
namespace {

using namespace std::chrono_literals;
using test::PtyTerminal;
using test::TempDir;

constexpr const char* kAccount = "quandrix";

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

class SshE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "sshd logs callers in to another account only as root";
        for (const char* program : {"/usr/sbin/sshd", "ssh", "ssh-keygen"}) {
            if (!test::OnPath(program)) {
                GTEST_SKIP() << program << " is needed (tools/install-deps installs openssh)";
            }
        }
        // The one account every SSH caller logs in to, made as the sysop guide makes it
        // when missing. Its password is "*" (no password opens it, yet it is not locked,
        // which sshd refuses without PAM), its shell runs the forced command.
        if (::getpwnam(kAccount) == nullptr) {
            ASSERT_TRUE(Shell(std::string("useradd --system --shell /bin/sh --home-dir "
                                          "/var/lib/quandrix --create-home --password '*' ") +
                              kAccount));
        }
        const passwd* account = ::getpwnam(kAccount);
        ASSERT_NE(account, nullptr);
        uid = account->pw_uid;
        gid = account->pw_gid;
        // sshd's privilege separation directory, as the openssh-server package makes it.
        std::filesystem::create_directories("/run/sshd");

        // The game, the service directory and the programs, where the account may reach
        // them.
        ::chmod(dir.path().c_str(), 0755);
        std::filesystem::create_directories(bin);
        for (const char* from : {QUANDRIX_BINARY, QUANDRIX_NODE}) {
            std::filesystem::copy_file(from, bin / std::filesystem::path(from).filename());
        }
        std::filesystem::create_directories(game);
        for (const auto& entry : std::filesystem::directory_iterator(QUANDRIX_SHARE_DIR)) {
            std::filesystem::copy_file(entry.path(), game / entry.path().filename());
        }
        // In place of the template's own.
        TempDir::WriteFile(config, "DROPFILE= names the drop file\nPrairie Node BBS\nSam\nSysop\n");
        // A player who chose a password over telnet, in the store's earlier form (a text
        // file), which the service converts when it starts.
        ASSERT_GE(sodium_init(), 0);
        std::filesystem::create_directories(service);
        ::chmod(service.c_str(), 0700);
        TempDir::WriteFile(service / "names",
                           "password\t" + service::HashPassword("sesame") + "\tAnn Lee\n");
        if (test::MakeAccount(test::kServiceAccount)) {
            ASSERT_TRUE(
                Shell(std::string("chown -R ") + test::kServiceAccount + " " + service.string()));
        }
        // The socket's directory, which the SSH account may reach.
        std::filesystem::create_directories(run);
        ::chmod(run.c_str(), 0755);
        ASSERT_TRUE(Shell(std::string("chown ") + test::kServiceAccount + " " + run.string()));
        server = std::make_unique<test::ServiceProcess>(
            bin, game, config, service, dir.path(),
            "ssh_account = quandrix\nssh_socket = " + (run / "ssh.socket").string() + "\n");
        ASSERT_TRUE(server->Running()) << server->Log();

        for (const char* key : {"host", "jane", "ann"}) {
            ASSERT_TRUE(Shell("ssh-keygen -q -t ed25519 -N '' -C test -f " + (dir / key).string()));
        }
        port = test::FreePort();
        ASSERT_GT(port, 0);
        const std::string command =
            "exec " + (bin / "quandrix-node").string() + " ssh " + (run / "ssh.socket").string();
        TempDir::WriteFile(dir / "sshd_config",
                           "Port " + std::to_string(port) +
                               "\n"
                               "ListenAddress 127.0.0.1\n"
                               "HostKey " +
                               (dir / "host").string() +
                               "\n"
                               "PidFile " +
                               (dir / "sshd.pid").string() +
                               "\n"
                               "UsePAM no\n"
                               "PasswordAuthentication no\n"
                               "KbdInteractiveAuthentication no\n"
                               "AuthenticationMethods publickey\n"
                               "AllowUsers quandrix\n"
                               "AuthorizedKeysFile none\n"
                               "AuthorizedKeysCommand /usr/bin/echo 'restrict,pty,command=\"" +
                               command +
                               "\"' %t %k\n"
                               "AuthorizedKeysCommandUser nobody\n"
                               "ExposeAuthInfo yes\n"
                               "PrintMotd no\n"
                               "PrintLastLog no\n");
        sshd = ::fork();
        ASSERT_GE(sshd, 0);
        if (sshd == 0) {
            const int log = ::open((dir / "sshd.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            ::dup2(log, STDERR_FILENO);
            ::execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f",
                    (dir / "sshd_config").c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_TRUE(test::WaitUntilAccepts(port, 10s))
            << "sshd does not listen: " << TempDir::ReadFile(dir / "sshd.log");
    }

    void TearDown() override {
        server.reset();
        if (sshd > 0) {
            ::kill(sshd, SIGTERM);
            ::waitpid(sshd, nullptr, 0);
        }
    }

    // The real ssh client in a terminal, with one key and no other configuration.
    std::unique_ptr<PtyTerminal> Ssh(const std::string& key) {
        PtyTerminal::Options options;
        options.argv = {"ssh",
                        "-F",
                        "/dev/null",
                        "-p",
                        std::to_string(port),
                        "-i",
                        (dir / key).string(),
                        "-o",
                        "IdentitiesOnly=yes",
                        "-o",
                        "BatchMode=yes",
                        "-o",
                        "StrictHostKeyChecking=no",
                        "-o",
                        "UserKnownHostsFile=/dev/null",
                        "-o",
                        "LogLevel=ERROR",
                        std::string(kAccount) + "@127.0.0.1"};
        options.env = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}, {"TERM", "ansi"}};
        return std::make_unique<PtyTerminal>(options);
    }

    static void Answer(PtyTerminal& caller, const std::string& prompt, const std::string& text) {
        ASSERT_TRUE(caller.WaitForText(prompt, 15s)) << caller.ScreenText();
        caller.Type(text + "\r");
    }

    std::string DropFile() const { return TempDir::ReadFile(service / "node1" / "DOOR.SYS"); }

    // The caller reaches the game's first screen as name, on node 1 (checked byte for
    // byte), on a screen cleared of the sign-in, with no telnet byte on the way; the hangup
    // then frees the node.
    void PlaysAs(PtyTerminal& caller, const std::string& name) {
        ASSERT_TRUE(caller.WaitForText("to Continue", 15s)) << caller.ScreenText();
        EXPECT_TRUE(test::ClearedAfterSignIn(caller.RawOutput())) << caller.RawOutput();
        const std::string bytes = DropFile();
        EXPECT_EQ(bytes,
                  test::ExpectedDoorSys(bytes, 1, name, "127.0.0.1", (service / "node1").string(),
                                        game.string(), "Sam Sysop"));
        EXPECT_EQ(caller.RawOutput().find('\xff'), std::string::npos) << "telnet bytes over SSH";
        EXPECT_NE(caller.RawOutput().find("\xe2\x96\x88"), std::string::npos);
        // No shell stays behind per caller: the forced command is exec'd.
        EXPECT_NE(std::system("pgrep -u quandrix -x sh > /dev/null"), 0);
        EXPECT_EQ(std::system("pgrep -u quandrix -x quandrix-node > /dev/null"), 0);
        caller.HangUp();
        EXPECT_TRUE(test::NodeFreed(service, 1, 10s)) << "the door did not end after the hangup";
    }

    TempDir dir;
    std::filesystem::path bin = dir / "bin";
    std::filesystem::path game = dir / "quandrix";
    std::filesystem::path config = game / "quandrix.cfg";
    std::filesystem::path service = dir / "service";
    std::filesystem::path run = dir / "run";
    std::unique_ptr<test::ServiceProcess> server;
    uid_t uid = 0;
    gid_t gid = 0;
    int port = -1;
    pid_t sshd = -1;
};

TEST_F(SshE2eTest, AKeyBindsANameGoesStraightInLaterAndAnotherKeyCannotTakeIt) {
    // Jane's first visit: her key gets the name she types.
    {
        auto jane = Ssh("jane");
        Answer(*jane, "Your name:", "Jane Doe");
        PlaysAs(*jane, "Jane Doe");
    }
    // With the same key she goes straight in.
    {
        auto jane = Ssh("jane");
        ASSERT_TRUE(jane->WaitForOutput("Welcome back, Jane Doe.", 15s)) << jane->ScreenText();
        EXPECT_EQ(jane->RawOutput().find("Your name:"), std::string::npos);
        PlaysAs(*jane, "Jane Doe");
    }
    // Another key cannot take her name, whatever its case; it may take a name that has a
    // password by giving the password, and is then that player's too.
    {
        auto ann = Ssh("ann");
        Answer(*ann, "Your name:", "jane doe");
        Answer(*ann, "That name is taken. Please choose another.", "Ann Lee");
        Answer(*ann, "Password:", "sesame");
        PlaysAs(*ann, "Ann Lee");
    }
    {
        auto ann = Ssh("ann");
        ASSERT_TRUE(ann->WaitForOutput("Welcome back, Ann Lee.", 15s)) << ann->ScreenText();
        PlaysAs(*ann, "Ann Lee");
    }
    const std::string store =
        TempDir::ReadFile(service / "names.db") + TempDir::ReadFile(service / "names.db-wal");
    EXPECT_NE(store.find("ssh-ed25519 "), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(service / "names.converted"));
    struct stat st {};
    ASSERT_EQ(::stat((service / "names.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
    EXPECT_EQ(st.st_uid, ::getpwnam(test::kServiceAccount)->pw_uid);
}

// Without a terminal of the caller's (ssh -T) the door still runs on the service's own,
// as it does for every caller: the caller signs in and the door starts, with no word
// meant for the sysop.
TEST_F(SshE2eTest, ACallerWithoutATerminalStillPlays) {
    const std::string out = (dir / "plain.out").string();
    const std::string command =
        "(printf 'Plain Caller\\r'; sleep 4) | timeout 10 ssh -T -F /dev/null -p " +
        std::to_string(port) + " -i " + (dir / "jane").string() +
        " -o IdentitiesOnly=yes -o BatchMode=yes -o StrictHostKeyChecking=no"
        " -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR quandrix@127.0.0.1 > " +
        out + " 2>&1";
    std::system(command.c_str());
    const std::string heard = TempDir::ReadFile(out);
    EXPECT_NE(heard.find("Your name:"), std::string::npos) << heard;
    EXPECT_NE(heard.find("\x1b[6n"), std::string::npos) << "the door did not start: " << heard;
    EXPECT_EQ(heard.find("may not"), std::string::npos) << heard;
    EXPECT_EQ(test::LineOf(DropFile(), 10), "Plain Caller");
}

// The service's socket for sshd is one any local user may connect to, but only the SSH
// account's processes are served: another user who forged a key there is refused and
// logged, and no node is taken.
TEST_F(SshE2eTest, OnlyTheSshAccountMayHandACallerToTheService) {
    const std::string forged =
        "setpriv --reuid=65534 --regid=65534 --clear-groups env "
        "SSH_USER_AUTH=" +
        (dir / "auth").string() + " SSH_CLIENT='10.9.9.9 1 22' " +
        (bin / "quandrix-node").string() + " ssh " + (run / "ssh.socket").string() + " < /dev/null";
    TempDir::WriteFile(dir / "auth", "publickey ssh-ed25519 AAAAforged\n");
    ::chmod((dir / "auth").c_str(), 0644);
    Shell(forged + " > " + (dir / "forged.out").string() + " 2>&1");
    EXPECT_EQ(TempDir::ReadFile(dir / "forged.out").find("Your name:"), std::string::npos);
    EXPECT_NE(server->Log().find("refused a connection to the SSH socket from user 65534"),
              std::string::npos)
        << server->Log();
    EXPECT_FALSE(std::filesystem::exists(service / "node1" / "DOOR.SYS"));
}

}  // namespace
}  // namespace quandrix
