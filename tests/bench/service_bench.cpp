#include "service_bench.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "door_service.h"
#include "fakes.h"
#include "process_figures.h"
#include "service/names.h"

extern char** environ;

namespace quandrix::bench {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::TempDir;

// A loopback address of its own for caller i of a group: 127.GROUP.x.y.
std::string Address(int group, int i) {
    return "127." + std::to_string(group) + "." + std::to_string(i / 250) + "." +
           std::to_string(1 + i % 250);
}

// What a caller's end shows of the bytes, for a failure's message.
std::string Printable(const std::string& bytes) {
    std::string text;
    for (const char c : bytes.substr(bytes.size() > 300 ? bytes.size() - 300 : 0)) {
        text += (c >= 0x20 && c < 0x7f) || c == '\n' ? std::string(1, c) : ".";
    }
    return text;
}

// A caller's end of a connection: it reads what comes, answers each position request of
// the door (ESC[6n) at once as a terminal of 80 x 25 does, and types what it is told.
class Caller {
public:
    virtual ~Caller() = default;

    // Reads until the text arrives after what an earlier wait found; throws
    // std::runtime_error, with what was heard, when it does not come in time.
    void WaitFor(const std::string& text, std::chrono::milliseconds within = 20s) {
        const auto deadline = Clock::now() + within;
        for (;;) {
            const size_t at = heard_.find(text, from_);
            if (at != std::string::npos) {
                from_ = at + text.size();
                return;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || !Receive(left)) {
                throw std::runtime_error("no \"" + text +
                                         "\" came; the caller heard: " + Printable(heard_));
            }
            for (size_t query; (query = heard_.find("\x1b[6n", answered_)) != std::string::npos;) {
                answered_ = query + 4;
                Type("\x1b[1;1R");
            }
        }
    }
    virtual void Type(const std::string& text) = 0;
    const std::string& Heard() const { return heard_; }

protected:
    // Adds what arrives within the time to heard_; false when nothing came or the
    // connection ended.
    virtual bool Receive(std::chrono::milliseconds within) = 0;
    std::string heard_;

private:
    size_t from_ = 0, answered_ = 0;
};

// A raw TCP client of the telnet port: it leaves the service's telnet options unanswered,
// as a client that knows none of them does.
class TelnetCaller : public Caller {
public:
    TelnetCaller(const std::string& from, int port) : fd_(test::ConnectFrom(from, port)) {
        if (fd_ < 0) {
            throw std::runtime_error("cannot connect from " + from + " to port " +
                                     std::to_string(port));
        }
    }
    ~TelnetCaller() override { ::close(fd_); }
    TelnetCaller(const TelnetCaller&) = delete;
    TelnetCaller& operator=(const TelnetCaller&) = delete;

    void Type(const std::string& text) override {
        if (::write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            throw std::runtime_error("the connection to the service broke");
    }

private:
    bool Receive(std::chrono::milliseconds within) override {
        pollfd in{fd_, POLLIN, 0};
        if (::poll(&in, 1, static_cast<int>(within.count())) <= 0) return false;
        char bytes[8192];
        const ssize_t n = ::read(fd_, bytes, sizeof bytes);
        if (n <= 0) return false;
        heard_.append(bytes, static_cast<size_t>(n));
        return true;
    }
    int fd_;
};

// The web page's side of the WebSocket (Boost.Beast's client), from the page's own origin:
// binary messages both ways. The web callers are driven from one thread, one at a time.
class WebCaller : public Caller {
public:
    WebCaller(const std::string& from, int port) : ws_(Io()) {
        auto& socket = ws_.next_layer();
        socket.open(asio::ip::tcp::v4());
        socket.bind(asio::ip::tcp::endpoint(asio::ip::make_address(from), 0));
        socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"),
                                               static_cast<unsigned short>(port)));
        const std::string origin = "http://127.0.0.1:" + std::to_string(port);
        ws_.set_option(websocket::stream_base::decorator(
            [origin](websocket::request_type& r) { r.set(beast::http::field::origin, origin); }));
        ws_.handshake("127.0.0.1:" + std::to_string(port), "/");
        ws_.binary(true);
    }

    void Type(const std::string& text) override { ws_.write(asio::buffer(text)); }

private:
    static asio::io_context& Io() {
        static asio::io_context io;
        return io;
    }
    bool Receive(std::chrono::milliseconds within) override {
        beast::flat_buffer buffer;
        bool done = false;
        beast::error_code error;
        ws_.async_read(buffer, [&](beast::error_code e, size_t) {
            error = e;
            done = true;
        });
        Io().restart();
        Io().run_for(within);
        if (!done) {
            ws_.next_layer().cancel();
            Io().restart();
            Io().run();
            return false;
        }
        if (error) return false;
        heard_ += beast::buffers_to_string(buffer.data());
        return true;
    }
    websocket::stream<asio::ip::tcp::socket> ws_;
};

// A new name over telnet, its password typed twice, up to the door's title.
void TelnetNewName(Caller& caller, const std::string& name, const std::string& password,
                   std::chrono::milliseconds within = 20s) {
    caller.WaitFor("Your name:", within);
    caller.Type(name + "\r");
    caller.WaitFor("Choose a password", within);
    caller.Type(password + "\r");
    caller.WaitFor("again:", within);
    caller.Type(password + "\r");
    caller.WaitFor("to Continue", within);
}

// The page's secret as the page makes it: 32 random bytes in base64url.
std::string Secret() {
    static std::mt19937 random(std::random_device{}());
    static const char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string secret;
    for (int i = 0; i < 43; ++i) secret += kLetters[random() % 64];
    return secret;
}

// A new browser: its secret, then a name, up to the door's title.
void WebNewName(Caller& caller, const std::string& name) {
    caller.Type(Secret() + "\r");
    caller.WaitFor("Your name:");
    caller.Type(name + "\r");
    caller.WaitFor("to Continue");
}

// The processor time of every thread of a process (ms), and their voluntary context
// switches (each a wake-up).
double AllThreadsCpuMs(pid_t pid) {
    double ms = 0;
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : fs::directory_iterator(tasks, error))
        ms += CpuMs(static_cast<pid_t>(std::stol(task.path().filename().string())));
    return ms;
}

long AllThreadsWakeUps(pid_t pid) {
    long switches = 0;
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : fs::directory_iterator(tasks, error))
        switches += Field(ReadText(task.path() / "status"), "voluntary_ctxt_switches");
    return switches;
}

double PssKb(pid_t pid) { return double(Field(Proc(pid, "smaps_rollup"), "Pss")); }

// quandrix-node serve in a directory of its own, with a game directory made for the
// bench and the settings given beyond the listeners.
class BenchService {
public:
    BenchService(const ServiceBench& bench, const std::string& settings) : game_(bench.programs) {
        // Where the service's and the doors' accounts (as root) may reach the programs.
        ::chmod(work_.path().c_str(), 0755);
        const fs::path bin = work_ / "bin";
        fs::create_directories(bin);
        for (const std::string& from : {bench.programs.door, bench.node})
            fs::copy_file(from, bin / fs::path(from).filename());
        const fs::path config = game_.path() / "quandrix.cfg";
        TempDir::WriteFile(config, "DROPFILE= names the drop file\nBench BBS\nSam\nSysop\n");
        process_ = std::make_unique<test::ServiceProcess>(
            bin, game_.path(), config, work_ / "service", work_.path(), settings);
        if (!process_->Running())
            throw std::runtime_error("the service does not listen: " + process_->Log());
    }

    int Telnet() const { return process_->telnet; }
    int Web() const { return process_->web; }
    pid_t Pid() const { return process_->pid; }

    // The service's own processes (itself and its door launcher) and the doors it started.
    struct Family {
        std::vector<pid_t> own, doors;
    };
    Family Processes() const {
        std::map<pid_t, std::vector<pid_t>> children;
        std::map<pid_t, std::string> names;
        DIR* proc = ::opendir("/proc");
        if (proc == nullptr) throw std::runtime_error("cannot read /proc");
        while (const dirent* entry = ::readdir(proc)) {
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
            const pid_t pid = static_cast<pid_t>(std::stol(entry->d_name));
            const std::string stat = Proc(pid, "stat");
            const size_t open = stat.find('('), close = stat.rfind(')');
            if (open == std::string::npos || close == std::string::npos) continue;
            std::istringstream rest(stat.substr(close + 2));
            std::string state;
            pid_t parent = 0;
            rest >> state >> parent;
            children[parent].push_back(pid);
            names[pid] = stat.substr(open + 1, close - open - 1);
        }
        ::closedir(proc);
        Family family;
        std::vector<pid_t> next{Pid()};
        while (!next.empty()) {
            const pid_t pid = next.back();
            next.pop_back();
            (names[pid] == "quandrix" ? family.doors : family.own).push_back(pid);
            for (const pid_t child : children[pid]) next.push_back(child);
        }
        return family;
    }

    // Waits until no door runs (the callers have hung up).
    void WaitForNoDoors() const {
        const auto deadline = Clock::now() + 20s;
        while (!Processes().doors.empty()) {
            if (Clock::now() > deadline) throw std::runtime_error("the doors did not end");
            std::this_thread::sleep_for(20ms);
        }
    }

    std::string Log() const { return process_->Log(); }

private:
    TempDir work_;
    GameDir game_;
    std::unique_ptr<test::ServiceProcess> process_;
};

}  // namespace

void MeasureServiceMemory(const ServiceBench& bench) {
    constexpr int kCallers = 8;  // the default node count: a full service
    for (const bool web : {false, true}) {
        BenchService service(bench, "");
        std::vector<std::unique_ptr<Caller>> callers;
        for (int i = 0; i < kCallers; ++i) {
            const std::string name = "Member " + std::to_string(i);
            if (web) {
                callers.push_back(std::make_unique<WebCaller>(Address(11, i), service.Web()));
                WebNewName(*callers.back(), name);
            } else {
                callers.push_back(std::make_unique<TelnetCaller>(Address(10, i), service.Telnet()));
                TelnetNewName(*callers.back(), name, "password of " + name);
            }
        }
        const BenchService::Family family = service.Processes();
        if (static_cast<int>(family.doors.size()) != kCallers) {
            throw std::runtime_error(std::to_string(family.doors.size()) + " doors run for " +
                                     std::to_string(kCallers) + " callers");
        }
        double own = 0;
        for (const pid_t pid : family.own) own += PssKb(pid);
        std::vector<double> doors;
        for (const pid_t pid : family.doors) doors.push_back(PssKb(pid));
        const double share = own / kCallers;
        const double most = share + *std::max_element(doors.begin(), doors.end());
        const std::string kind = web ? "web" : "telnet";
        bench.add("service, " + std::to_string(kCallers) + " " + kind +
                      " callers at the title: Pss per caller, largest",
                  Format("%.2f MB", most / 1024),
                  Format("<= 1.5 MB (median %.2f MB)", (share + Median(doors)) / 1024),
                  Ratio(most / 1024, 1.5));
        bench.add("service, " + std::to_string(kCallers) + " " + kind +
                      " callers: the service's own Pss (with its launcher), each door's",
                  Format("%.2f MB", own / 1024),
                  Format("door median %.2f MB", Median(doors) / 1024), "");
    }
}

// The service's first screen beside socat sending the same bytes.
void MeasureFirstScreen(const ServiceBench& bench, BenchService& service, int runs) {
    // The service's first screen, kept for socat to send.
    std::string greeting;
    {
        TelnetCaller caller(Address(20, 0), service.Telnet());
        caller.WaitFor("Your name:");
        greeting = caller.Heard();
    }
    TempDir dir;
    const fs::path screen = dir / "greeting";
    TempDir::WriteFile(screen, greeting);
    const int floorPort = test::FreePort();
    pid_t socat = -1;
    if (test::OnPath("socat")) {
        const std::string listen =
            "TCP-LISTEN:" + std::to_string(floorPort) + ",bind=127.0.0.1,nodelay,fork,reuseaddr";
        const std::string exec = "EXEC:cat " + screen.string();
        const char* argv[] = {"socat", listen.c_str(), exec.c_str(), nullptr};
        if (::posix_spawnp(&socat, "socat", nullptr, nullptr, const_cast<char**>(argv), environ) !=
                0 ||
            !test::WaitUntilAccepts(floorPort, 10s)) {
            throw std::runtime_error("socat did not listen");
        }
    }
    struct Reap {
        pid_t pid;
        ~Reap() {
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } reap{socat};
    std::vector<double> first, floor, ratios;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        {
            TelnetCaller caller(Address(20, 1 + i), service.Telnet());
            caller.WaitFor("Your name:");
            first.push_back(MillisSince(start));
        }
        if (socat > 0) {
            start = Clock::now();
            TelnetCaller caller("127.0.0.1", floorPort);
            caller.WaitFor("Your name:");
            floor.push_back(MillisSince(start));
            ratios.push_back(first.back() / floor.back());
        }
    }
    if (socat > 0) {
        bench.add("service: connect to \"Your name:\" over telnet, wall",
                  Format("%.2f ms", Median(first)),
                  Format("socat nodelay + cat %.2f ms, <= 1.5x", Median(floor)),
                  Format("%.2fx", Median(ratios)));
    } else {
        bench.add("service: connect to \"Your name:\" over telnet, wall",
                  Format("%.2f ms", Median(first)), "no socat, <= 1.5x", "-");
    }
}

// Known names: made first (each from an address of its own, as new names per address are
// limited), then signed in again, each to the door's title.
void MeasureKnownSignIn(const ServiceBench& bench, BenchService& service, int runs) {
    const auto name = [](int i) { return "Known " + std::to_string(i); };
    const auto password = [&](int i) { return "password of " + name(i); };
    for (int i = 0; i < runs; ++i) {
        TelnetCaller caller(Address(21, i), service.Telnet());
        TelnetNewName(caller, name(i), password(i));
    }
    service.WaitForNoDoors();
    std::vector<double> whole, fromPassword;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        {
            TelnetCaller caller(Address(22, i), service.Telnet());
            caller.WaitFor("Your name:");
            caller.Type(name(i) + "\r");
            caller.WaitFor("Password:");
            const auto typed = Clock::now();
            caller.Type(password(i) + "\r");
            caller.WaitFor("to Continue");
            whole.push_back(MillisSince(start));
            fromPassword.push_back(MillisSince(typed));
        }
        service.WaitForNoDoors();
    }
    // One Argon2id check as the service makes it (libsodium's crypto_pwhash_str_verify).
    if (sodium_init() < 0) throw std::runtime_error("cannot start libsodium");
    const std::string hash = service::HashPassword(password(0));
    std::vector<double> checks;
    for (int i = 0; i < bench.repeats; ++i) {
        const auto start = Clock::now();
        if (!service::PasswordMatches(hash, password(0)))
            throw std::runtime_error("the password does not match its own hash");
        checks.push_back(MillisSince(start));
    }
    bench.add("service: sign-in of a known name to the door's title (telnet), wall",
              Format("%.1f ms", Median(whole)), "(no floor: one Argon2id check in it)", "");
    bench.add("service: of it, the password typed to the title drawn",
              Format("%.1f ms", Median(fromPassword)),
              Format("Argon2id check %.1f ms", Median(checks)),
              Format("%.0f %% the check", 100 * Median(checks) / Median(fromPassword)));
}

void MeasureServiceTitle(const ServiceBench& bench) {
    BenchService service(bench, "");
    const int runs = 3 * bench.repeats;
    MeasureFirstScreen(bench, service, runs);
    MeasureKnownSignIn(bench, service, runs);
}

void MeasureServiceSignIns(const ServiceBench& bench) {
    constexpr int kCallers = 200;
    // Every caller from an address of its own, so the limits per address stay the
    // defaults; the service takes them all at once (nodes, connections not signed in).
    BenchService service(bench, "nodes = 200\nconnections = 256\n");
    std::atomic<bool> go{false};
    std::vector<double> done(kCallers, 0);
    std::vector<std::string> failures(kCallers);
    std::vector<std::unique_ptr<Caller>> callers(kCallers);
    std::vector<std::thread> threads;
    Clock::time_point start;
    for (int i = 0; i < kCallers; ++i) {
        threads.emplace_back([&, i] {
            while (!go) std::this_thread::yield();
            try {
                callers[i] = std::make_unique<TelnetCaller>(Address(30, i), service.Telnet());
                const std::string name = "Newcomer " + std::to_string(i);
                TelnetNewName(*callers[i], name, "password of " + name, 120s);
                done[i] = MillisSince(start);
            } catch (const std::exception& e) {
                failures[i] = e.what();
            }
        });
    }
    start = Clock::now();
    go = true;
    for (std::thread& t : threads) t.join();
    for (const std::string& f : failures)
        if (!f.empty()) throw std::runtime_error(f);
    const BenchService::Family family = service.Processes();
    if (static_cast<int>(family.doors.size()) != kCallers) {
        throw std::runtime_error(std::to_string(family.doors.size()) + " doors run for " +
                                 std::to_string(kCallers) + " callers");
    }
    const double hwm = double(Field(Proc(service.Pid(), "status"), "VmHWM")) / 1024;
    bench.add("service: 200 new names signing in at once (telnet), all at the title",
              Format("%.2f s", *std::max_element(done.begin(), done.end()) / 1000),
              Format("median %.2f s; 2 Argon2id hashes at a time", Median(done) / 1000), "");
    bench.add("service: 200 sign-ins at once, the service's peak resident (VmHWM)",
              Format("%.0f MB", hwm), "<= 512 MB", Ratio(hwm, 512));
}

void MeasureServiceIdle(const ServiceBench& bench) {
    constexpr int kPlayers = 100;    // of each door, at the title
    constexpr int kSigningIn = 400;  // of each door, at "Your name:"
    // The total of connections not signed in is raised to hold them (800), the sign-in's
    // deadline past the watch, and the nodes beyond the players (a service with every node
    // taken turns callers away before they sign in); each address keeps its default limits
    // (3 connections not signed in, 3 new names an hour).
    // The web callers only wait and do not answer the service's pings, which would let
    // them go after twice ping_seconds: the pings come after the watch, however long the
    // setting up took.
    BenchService service(bench, "nodes = 300\nconnections = 1000\nsign_in_seconds = " +
                                    std::to_string(bench.idleSeconds + 300) + "\nping_seconds = " +
                                    std::to_string(bench.idleSeconds + 300) + "\n");
    std::vector<std::unique_ptr<Caller>> callers;
    for (int i = 0; i < kPlayers; ++i) {
        const std::string name = "Player " + std::to_string(i);
        callers.push_back(std::make_unique<TelnetCaller>(Address(40, i), service.Telnet()));
        TelnetNewName(*callers.back(), name, "password of " + name);
        callers.push_back(std::make_unique<WebCaller>(Address(41, i), service.Web()));
        WebNewName(*callers.back(), "Web " + name);
    }
    for (int i = 0; i < kSigningIn; ++i) {
        callers.push_back(std::make_unique<TelnetCaller>(Address(42, i / 3), service.Telnet()));
        callers.back()->WaitFor("Your name:");
        callers.push_back(std::make_unique<WebCaller>(Address(43, i / 3), service.Web()));
        callers.back()->Type(Secret() + "\r");
        callers.back()->WaitFor("Your name:");
    }
    const BenchService::Family family = service.Processes();
    if (static_cast<int>(family.doors.size()) != 2 * kPlayers) {
        throw std::runtime_error(std::to_string(family.doors.size()) + " doors run for " +
                                 std::to_string(2 * kPlayers) + " players");
    }
    const auto cpu = [](const std::vector<pid_t>& pids) {
        double ms = 0;
        for (const pid_t pid : pids) ms += AllThreadsCpuMs(pid);
        return ms;
    };
    const double ownBefore = cpu(family.own), doorsBefore = cpu(family.doors);
    const long wakeUpsBefore = AllThreadsWakeUps(service.Pid());
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(bench.idleSeconds));
    const double wallMs = MillisSince(start);
    const double own = cpu(family.own) - ownBefore, doors = cpu(family.doors) - doorsBefore;
    const long wakeUps = AllThreadsWakeUps(service.Pid()) - wakeUpsBefore;
    if (static_cast<int>(service.Processes().doors.size()) != 2 * kPlayers)
        throw std::runtime_error("doors ended while they were watched");
    const std::string held =
        "1000 idle connections (200 players at the title, 800 at \"Your name:\")";
    bench.add("service, " + held + ": service CPU", Format("%.3f %% of a core", 100 * own / wallMs),
              "0 %", "");
    bench.add("service, " + held + ": the 200 doors' CPU",
              Format("%.3f %% of a core", 100 * doors / wallMs), "0 %", "");
    bench.add("service, " + held + ": service wake-ups",
              Format("%.1f / min", 60000.0 * double(wakeUps) / wallMs), "", "");
}

}  // namespace quandrix::bench
