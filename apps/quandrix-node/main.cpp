// quandrix-node: the direct service (no BBS) and the sysop's words for it.
//
//   quandrix-node serve GAME_DIRECTORY KIT_CONFIGURATION SERVICE_DIRECTORY [SETTINGS]
//   quandrix-node ssh SOCKET          (sshd's forced command: hands the caller over)
//   quandrix-node who [SERVICE_DIRECTORY]
//   quandrix-node names list|show|rename|remove|unbind|password [NAME [NEW_NAME]]
//                 [--dir=SERVICE_DIRECTORY]
//
// The service directory is /var/lib/quandrix unless named.
#include <grp.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "base/errors.h"
#include "door_launcher.h"
#include "service.h"
#include "service/door_sys.h"
#include "service/settings.h"
#include "service/sqlite_names.h"
#include "service_directory.h"
#include "sysop_words.h"

namespace quandrix::node {
namespace {

constexpr const char* kUsage =
    "usage: quandrix-node serve GAME_DIRECTORY KIT_CONFIGURATION SERVICE_DIRECTORY [SETTINGS]\n"
    "       quandrix-node ssh SOCKET\n"
    "       quandrix-node who [SERVICE_DIRECTORY]\n"
    "       quandrix-node names list|show|rename|remove|unbind|password [NAME [NEW_NAME]] "
    "[--dir=SERVICE_DIRECTORY]";

int Fail(const std::string& what) {
    Log(LOG_ERR, what);
    return 1;
}

std::string Absolute(const std::string& path) {
    if (path.empty() || path.front() == '/') return path;
    char here[4096];
    if (::getcwd(here, sizeof here) == nullptr) return path;
    return std::string(here) + "/" + path;
}

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The directory of this program (for the door and the page installed beside it).
std::string ProgramDirectory() {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return ".";
    std::string path(self, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/'));
}

struct Account {
    uid_t uid;
    gid_t gid;
    std::string name;
};

std::optional<Account> FindAccount(const std::string& name) {
    const passwd* entry = ::getpwnam(name.c_str());
    if (entry == nullptr) return std::nullopt;
    return Account{entry->pw_uid, entry->pw_gid, name};
}

}  // namespace

// The service's event loop. When it stops, what is still pending (callers signing in,
// playing, waiting out a delay) is destroyed by Shutdown while the Service those callers'
// coroutines refer to still exists; ~io_context would do it only after the Service had
// gone.
class ServiceContext : public boost::asio::io_context {
public:
    using io_context::io_context;
    void Shutdown() { shutdown(); }
};

namespace {

// The settings file named as Serve's fourth word, read into *settings; what is wrong, or
// nothing.
std::optional<std::string> ReadSettings(const std::string& path, service::Settings* settings) {
    const auto text = ReadFile(path);
    if (!text) return "cannot read the settings " + path + ": " + ErrnoText(errno);
    std::string error;
    const auto parsed = service::ParseSettings(*text, &error);
    if (!parsed) return "the settings " + path + " are wrong: " + error;
    *settings = *parsed;
    return std::nullopt;
}

// Started as root, the service becomes its own account (*user) and runs the doors as
// another (*doorUser); started as anyone else, neither may be set. What is wrong, or
// nothing.
std::optional<std::string> FindAccounts(const service::Settings& settings, bool root,
                                        std::optional<Account>* user,
                                        std::optional<Account>* doorUser) {
    if (!root) {
        if (!settings.user.empty() || !settings.doorUser.empty()) {
            return "user and door_user need the service started as root";
        }
        return std::nullopt;
    }
    if (settings.user.empty() || settings.doorUser.empty()) {
        return "started as root, the service needs `user` (its own account) and `door_user` "
               "(the doors' account) in its settings";
    }
    *user = FindAccount(settings.user);
    *doorUser = FindAccount(settings.doorUser);
    if (!*user || !*doorUser) {
        return "no account " + (*user ? settings.doorUser : settings.user) +
               " (make it as the sysop guide says)";
    }
    if ((*user)->uid == 0 || (*doorUser)->uid == 0 || (*user)->uid == (*doorUser)->uid) {
        return "user and door_user must be two accounts of their own, neither root";
    }
    return std::nullopt;
}

// A listener on the address and port of `listen` (none when it is off); throws, in words
// for the sysop, when it cannot listen there.
std::unique_ptr<boost::asio::ip::tcp::acceptor> Listener(boost::asio::io_context& io,
                                                         const service::Listen& listen,
                                                         const char* what) {
    std::unique_ptr<boost::asio::ip::tcp::acceptor> acceptor;
    if (!listen.On()) return acceptor;
    acceptor = std::make_unique<boost::asio::ip::tcp::acceptor>(io);
    try {
        const boost::asio::ip::tcp::endpoint at(boost::asio::ip::make_address(listen.address),
                                                static_cast<unsigned short>(listen.port));
        acceptor->open(at.protocol());
        acceptor->set_option(boost::asio::ip::tcp::acceptor::reuse_address(true));
        acceptor->bind(at);
        acceptor->listen(1024);
    } catch (const boost::system::system_error& e) {
        throw std::runtime_error(std::string("cannot listen for ") + what + " on " +
                                 listen.address + ":" + std::to_string(listen.port) + ": " +
                                 e.code().message());
    }
    return acceptor;
}

// Started as root: the service directory is the service's; the doors' group may pass
// through it to their node directories, which inherit that group (02710).
std::optional<std::string> OwnServiceDirectory(const std::string& serviceDir, const Account& user,
                                               const Account& doorUser) {
    if (::mkdir(serviceDir.c_str(), 0700) != 0 && errno != EEXIST) {
        return "cannot create the service directory " + serviceDir + ": " + ErrnoText(errno);
    }
    struct stat st {};
    if (::lstat(serviceDir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        (st.st_uid == 0 || st.st_uid == user.uid)) {
        ::chown(serviceDir.c_str(), user.uid, doorUser.gid);
        ::chmod(serviceDir.c_str(), 02710);
    }
    SetDoorGroup(doorUser.gid);
    return std::nullopt;
}

// Started as root, the service gives root up for good and becomes *user; started as
// anyone else, it says that the doors share its account.
bool LeaveRoot(const std::optional<Account>& user) {
    if (!user) {
        Log(LOG_NOTICE,
            "the doors run as the service's own user (start the service as root, "
            "with user and door_user set, to give them an account of their own)");
        return true;
    }
    return ::initgroups(user->name.c_str(), user->gid) == 0 && ::setgid(user->gid) == 0 &&
           ::setuid(user->uid) == 0 && ::setuid(0) != 0;
}

// What Serve checked before it starts: where everything is, and as whom it runs.
struct ServeStart {
    service::Settings settings;
    ServicePaths paths;
    std::string door;
    std::optional<Account> user, doorUser, sshAccount;
};

// Runs the service of `start` until SIGINT or SIGTERM.
int RunService(ServeStart& start) {
    service::Settings& settings = start.settings;
    const ServicePaths& paths = start.paths;
    try {
        ServiceContext io(1);
        // Listeners first, while root may bind any port.
        auto telnet = Listener(io, settings.telnet, "telnet");
        auto web = Listener(io, settings.web, "the web");
        if (start.user) {
            if (auto wrong = OwnServiceDirectory(paths.service, *start.user, *start.doorUser)) {
                return Fail(*wrong);
            }
        }
        DoorPlan plan{start.door, paths.kitConfig, paths.game, paths.service, std::nullopt, 0, ""};
        if (start.doorUser) {
            plan.uid = start.doorUser->uid;
            plan.gid = start.doorUser->gid;
            plan.account = start.doorUser->name;
        }
        DoorLauncher launcher(plan);
        if (!LeaveRoot(start.user)) return Fail("cannot become the account " + start.user->name);
        std::string error;
        const int dir = OpenServiceDirectory(paths.service, &error);
        if (dir < 0) return Fail(error);
        service::SqliteNames names(paths.service);
        Service service(io, settings, paths, dir, names, launcher,
                        start.sshAccount ? start.sshAccount->uid : static_cast<uid_t>(-1));
        if (!start.sshAccount) {
            Log(LOG_WARNING, "no account " + settings.sshAccount +
                                 ": the SSH socket serves nobody until it is made");
        }
        service.Start(std::move(telnet), std::move(web));
        boost::asio::signal_set stop(io, SIGINT, SIGTERM);
        stop.async_wait([&](auto, int) { io.stop(); });
        ::signal(SIGPIPE, SIG_IGN);
        Log(LOG_NOTICE,
            "serving " + paths.game + ": telnet " +
                (service.TelnetPort() ? std::to_string(service.TelnetPort()) : "off") + ", web " +
                (service.WebPort() ? std::to_string(service.WebPort()) : "off") + ", ssh " +
                settings.sshSocket + ", " + std::to_string(settings.nodes) + " nodes");
        io.run();
        io.Shutdown();
    } catch (const service::StoreError& e) {
        return Fail(e.what());
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    return 0;
}

}  // namespace

int Serve(const std::vector<std::string>& args) {
    if (args.size() != 3 && args.size() != 4) return Fail(kUsage);
    const std::string game = Absolute(args[0]);
    const std::string kitConfig = Absolute(args[1]);
    const std::string serviceDir = Absolute(args[2]);
    ServeStart start;
    service::Settings& settings = start.settings;
    if (args.size() == 4) {
        if (auto wrong = ReadSettings(args[3], &settings)) return Fail(*wrong);
    }
    struct stat st {};
    if (::stat(game.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return Fail("the game directory " + game + " does not exist");
    }
    const auto kit = ReadFile(kitConfig);
    if (!kit) return Fail("the kit configuration " + kitConfig + " cannot be read");
    // The door's command line parts its words at blanks.
    if ((kitConfig + serviceDir).find(' ') != std::string::npos) {
        return Fail("the kit configuration and service directory paths may contain no blank");
    }
    const std::string here = ProgramDirectory();
    start.door = settings.door.empty() ? here + "/quandrix" : Absolute(settings.door);
    if (::access(start.door.c_str(), X_OK) != 0) {
        return Fail("cannot run the door program " + start.door);
    }
    start.paths = ServicePaths{game, kitConfig, serviceDir, service::SysopNameOf(*kit),
                               settings.webDirectory.empty() ? here + "/../share/quandrix-web"
                                                             : Absolute(settings.webDirectory)};
    if (settings.sshSocket.empty()) settings.sshSocket = serviceDir + "/ssh.socket";
    ::umask(077);
    ::openlog("quandrix-node", LOG_PID, LOG_DAEMON);
    // Every caller holds a descriptor (two while playing: the connection and the door's
    // pty), and the usual soft limit of 1024 (systemd's for a service) would stop the
    // accepting near a thousand callers: the service takes all the system allows it.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    if (sodium_init() < 0) return Fail("cannot start libsodium");
    if (auto wrong = FindAccounts(settings, ::geteuid() == 0, &start.user, &start.doorUser)) {
        return Fail(*wrong);
    }
    start.sshAccount = FindAccount(settings.sshAccount);
    return RunService(start);
}

}  // namespace quandrix::node

int main(int argc, char** argv) {
    using namespace quandrix::node;
    std::vector<std::string> args(argv + 1, argv + argc);
    const std::string word = args.empty() ? "" : args.front();
    if (!args.empty()) args.erase(args.begin());
    if (word == "serve") return Serve(args);
    if (word == "ssh") return SshClient(args);
    if (word == "who") return Who(args);
    if (word == "names") return Names(args);
    std::cerr << kUsage << std::endl;
    return 2;
}
