/*
 * Takes callers from three listeners, signs them in and connects them to a door program on a
 * pseudo-terminal. The accept loops turn a connection into a Link and lead to Call, which runs the
 * sign-in and then Play; Play takes a node, has the launcher start the door and relays bytes until
 * one side ends. Play adds the entry in nodes_, and Ended removes it when the launcher reports
 * that node. The counters and nodes_ carry no lock: coroutines on the event loop use them, while
 * password work runs on a thread pool and comes back to the loop with its result.
 */
#include "service.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <syslog.h>
#include <termios.h>
#include <unistd.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <sstream>

#include "base/errors.h"
#include "service/door_sys.h"
#include "service/line_editor.h"
#include "service/sign_in.h"
#include "service_directory.h"

namespace quandrix::node {

namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using service::LineEditor;
using service::LogLine;
using service::Quoted;
using service::SignIn;
// Awaited calls give back their error as a value, which lets the accept loops choose between
// stopping and trying again.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

namespace {

// The web door's limits: a request's header, the time to send it and to finish the
// WebSocket handshake, a message from the page, and HTTP connections at once.
constexpr size_t kHeaderBytes = 8192;
// Also the time an SSH caller has to deliver its header.
constexpr auto kRequestTime = 10s;
// A longer message fails the read, and the link then counts as ended.
constexpr size_t kMessageBytes = 4096;
constexpr int kHttpPerAddress = 16;
constexpr int kHttpTotal = 1024;
// What a handed-over SSH caller's header may be.
constexpr size_t kSshHeaderBytes = 8192;

// systemd puts the device and inode of the journal's stream in JOURNAL_STREAM. The variable is
// inherited even when stderr has been redirected, so both numbers are compared with the real
// stderr: "9:4711" matches when st_dev is 9 and st_ino is 4711.
bool StderrIsJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (stream == nullptr) return false;
    struct stat st {};
    if (::fstat(STDERR_FILENO, &st) != 0) return false;
    unsigned long device = 0, inode = 0;
    return std::sscanf(stream, "%lu:%lu", &device, &inode) == 2 && device == st.st_dev &&
           inode == st.st_ino;
}

// Expects bare line feeds: "a\nb" becomes "a\r\nb", but text that already has CR LF would end up
// with two carriage returns.
std::string CrLf(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

// The type matters because Plain() forbids browsers to guess it. The comparison is case-sensitive,
// and the part after the last dot counts: "/app.js.map" is JSON, "/A.PNG" is plain octets.
std::string ContentType(const std::string& path) {
    const size_t dot = path.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    if (ext == "html") return "text/html; charset=utf-8";
    if (ext == "js") return "text/javascript; charset=utf-8";
    if (ext == "css") return "text/css; charset=utf-8";
    if (ext == "png") return "image/png";
    if (ext == "ico") return "image/x-icon";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "woff2") return "font/woff2";
    if (ext == "json" || ext == "map") return "application/json";
    return "application/octet-stream";
}

// A path of the page's directory that a request may name: letters, digits and . _ - /,
// and no part that starts with a dot (so no "..", no hidden file).
bool PlainPath(const std::string& target) {
    // The target is appended directly to the root directory, so the leading slash is what
    // separates the two.
    if (target.empty() || target.front() != '/') return false;
    // The percent sign is not in the set, so an encoded path is turned away and no decoding is
    // needed before the checks.
    if (target.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                 "0123456789._-/") != std::string::npos) {
        return false;
    }
    // Since the target starts with a slash, a part that starts with a dot shows up as "/.". A name
    // such as "/a..b.js" still passes.
    return target.find("/.") == std::string::npos && target.find("//") == std::string::npos;
}

// With no-cache a browser may keep a copy but has to ask again before using it, so a newly
// installed page is seen on the next load.
template <class Body>
void Plain(http::response<Body>& response) {
    response.set(http::field::server, "quandrix-node");
    response.set(http::field::cache_control, "no-cache");
    response.set("X-Content-Type-Options", "nosniff");
}

// Builds the whole response for one request. The branches use different body types, and
// message_generator hides the difference so that they can share one return type.
http::message_generator Answer(http::request<http::empty_body>& request, const std::string& root) {
    auto status = [&](http::status code, const std::string& text) {
        http::response<http::string_body> response{code, request.version()};
        Plain(response);
        response.set(http::field::content_type, "text/plain; charset=utf-8");
        response.keep_alive(request.keep_alive());
        response.body() = text + "\n";
        response.prepare_payload();
        return http::message_generator(std::move(response));
    };
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
        return status(http::status::method_not_allowed, "Only GET and HEAD are served here.");
    }
    std::string target(request.target());
    // Cuts off query and fragment: "/index.html?v=3" becomes "/index.html". Without either,
    // find_first_of gives npos and substr keeps the whole target.
    target = target.substr(0, target.find_first_of("?#"));
    if (target == "/") target = "/index.html";
    struct stat st {};
    const std::string path = root + target;
    // PlainPath comes first so that the file system is not asked about a path it rejects. S_ISREG
    // keeps out directories and also pipes, whose opening could block the event loop.
    if (!PlainPath(target) || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return status(http::status::not_found, "Not found.");
    }
    http::file_body::value_type body;
    beast::error_code error;
    body.open(path.c_str(), beast::file_mode::scan, error);
    if (error) return status(http::status::not_found, "Not found.");
    // Read before the body is moved into the response, since both branches need it.
    const auto size = body.size();
    // HEAD announces the length a GET would have but carries an empty body.
    if (request.method() == http::verb::head) {
        http::response<http::empty_body> response{http::status::ok, request.version()};
        Plain(response);
        response.set(http::field::content_type, ContentType(target));
        response.content_length(size);
        response.keep_alive(request.keep_alive());
        return http::message_generator(std::move(response));
    }
    http::response<http::file_body> response{std::piecewise_construct,
                                             std::make_tuple(std::move(body)),
                                             std::make_tuple(http::status::ok, request.version())};
    Plain(response);
    response.set(http::field::content_type, ContentType(target));
    response.content_length(size);
    response.keep_alive(request.keep_alive());
    return http::message_generator(std::move(response));
}

// A connection counted in a limit, given back once: at the end of its scope, or before.
class Counted {
public:
    // Does not enter the counter itself: create it only after Enter has returned true, or Leave
    // would give back a place that was never taken. The counter must outlive it.
    Counted(service::PreLogin& counter, std::string address)
        : counter_(counter), address_(std::move(address)) {}
    ~Counted() { Now(); }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    // The flag makes a second call do nothing, so the destructor does not give the place back
    // again after an early Now().
    void Now() {
        if (!left_) counter_.Leave(address_);
        left_ = true;
    }

private:
    service::PreLogin& counter_;
    std::string address_;
    bool left_ = false;
};

// The lines a caller types, with the echo the sign-in asks for.
class LineReader {
public:
    // `early` holds bytes that arrived before the reader existed, such as those behind an SSH
    // header; they are used up before the link is read.
    LineReader(Link& link, std::string early)
        : link_(link), pending_(std::move(early)), arrived_(Now()) {}
    // Returns one finished line, or nothing when the link's Read comes back empty. That happens on
    // a hangup and also when the deadline cancels the read, so the caller has to look at the
    // deadline to tell them apart. Bytes behind the line stay in pending_ for the next question,
    // which lets several lines pasted at once answer several questions.
    asio::awaitable<std::optional<std::string>> Next(LineEditor::Echo echo) {
        editor_.SetEcho(echo);
        for (;;) {
            std::string shown;
            size_t used = 0;
            while (used < pending_.size()) {
                // The byte that finishes the line is counted too: if "bob\rpw\r" yields a line at
                // the first CR, used is 4 and "pw\r" is left.
                const auto byte = static_cast<unsigned char>(pending_[used++]);
                if (auto done = editor_.Add(byte, &shown, arrived_)) {
                    pending_.erase(0, used);
                    // The echo goes out before the line is handed back, so it appears ahead of the
                    // next question.
                    if (!shown.empty()) co_await link_.Write(shown);
                    co_return done;
                }
            }
            pending_.clear();
            if (!shown.empty()) co_await link_.Write(shown);
            std::string more = co_await link_.Read();
            if (more.empty()) co_return std::nullopt;
            // Taken once per read, so all bytes of one chunk carry the same arrival time.
            arrived_ = Now();
            editor_.LineEmpty(arrived_);
            pending_ += more;
        }
    }
    // What the caller typed past the last line: the door's first keys.
    std::string TypeAhead() {
        // Enter may arrive as CR LF or CR NUL while the line is already done at the CR. The second
        // byte would otherwise reach the door as a key press.
        if (editor_.AfterCr() && !pending_.empty() && (pending_[0] == '\n' || pending_[0] == 0)) {
            pending_.erase(0, 1);
        }
        // Hands the bytes over for good; the reader is not meant to be used after this.
        return std::move(pending_);
    }

private:
    // When bytes arrive, on the monotonic clock: an escape sequence split across reads is
    // joined, and an ESC that waited too long stood alone.
    static std::chrono::milliseconds Now() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }

    Link& link_;
    std::string pending_;
    std::chrono::milliseconds arrived_;
    LineEditor editor_;
};

// A pty for the door: the service keeps the master, the door gets the terminal, which
// starts raw (the door sets its own modes; until then nothing echoes) and 80 by 25.
bool OpenPty(int* master, int* terminal, std::string* error) {
    *master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The terminal side can be opened only after grantpt and unlockpt. O_NOCTTY keeps the pty from
    // becoming the service's own controlling terminal.
    if (*master < 0 || ::grantpt(*master) != 0 || ::unlockpt(*master) != 0) {
        *error = std::string("cannot open a pseudo-terminal: ") + ErrnoText(errno);
        if (*master >= 0) ::close(*master);
        return false;
    }
    char name[128];
    // On failure here or above nothing stays open, so the caller has no descriptor to close after
    // a false result.
    if (::ptsname_r(*master, name, sizeof name) != 0 ||
        (*terminal = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0) {
        *error = std::string("cannot open a pseudo-terminal: ") + ErrnoText(errno);
        ::close(*master);
        return false;
    }
    termios t{};
    ::tcgetattr(*terminal, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(*terminal, TCSANOW, &t);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ::ioctl(*terminal, TIOCSWINSZ, &size);
    return true;
}

// One deadline for the whole sign-in, silence and trickling alike: when it passes, the
// link is cancelled, so that a read waiting on the caller ends.
struct Deadline {
    // Shared by the timer's handler and the sign-in, both of which run on the event loop.
    asio::steady_timer timer;
    bool passed = false;
};
std::shared_ptr<Deadline> StartDeadline(asio::io_context& io, int seconds,
                                        const std::shared_ptr<Link>& link) {
    auto deadline = std::make_shared<Deadline>(Deadline{asio::steady_timer(io), false});
    deadline->timer.expires_after(std::chrono::seconds(seconds));
    // The handler keeps the deadline alive while the timer is pending but holds the link weakly,
    // so a waiting timer does not keep a finished connection in being.
    deadline->timer.async_wait([deadline, weak = std::weak_ptr<Link>(link)](auto error) {
        if (error) return;
        // Set before Cancel, so that the coroutine whose read is ended by it finds the flag
        // already true.
        deadline->passed = true;
        if (auto link = weak.lock()) link->Cancel();
    });
    return deadline;
}
// Cancels the deadline's timer when the sign-in ends (the timer would keep the deadline).
struct CancelAtEnd {
    std::shared_ptr<Deadline> d;
    ~CancelAtEnd() { d->timer.cancel(); }
};

// The time of day as the drop file gives it.
LocalTime LocalTimeOf(std::time_t when) {
    std::tm local{};
    ::localtime_r(&when, &local);
    // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                     local.tm_hour,        local.tm_min,     local.tm_sec};
}

// Carries the caller's bytes (those typed ahead first) to the door's terminal and the
// door's to the caller, until one side ends. True when the caller hung up first: then the
// door's terminal hangs up (SIGHUP); when the door ended first, the call is finished.
asio::awaitable<bool> Relay(std::shared_ptr<Link> link, asio::posix::stream_descriptor& pty,
                            std::string typeAhead) {
    bool hungUp = false, doorEnded = false;
    auto toDoor = [&]() -> asio::awaitable<void> {
        // The bytes typed ahead serve as the first chunk, so they reach the door before anything
        // read from the link. When there are none, the first write is skipped.
        std::string bytes = std::move(typeAhead);
        for (;;) {
            if (!bytes.empty()) {
                auto [error, n] = co_await asio::async_write(pty, asio::buffer(bytes), kTuple);
                if (error) break;
            }
            bytes = co_await link->Read();
            if (bytes.empty()) {
                // An empty read after the door has ended comes from our own Finish and must not
                // count as a hangup.
                hungUp = !doorEnded;
                break;
            }
        }
        // Closing also ends the read toCaller has pending on the pty, without which Relay would
        // not return.
        boost::system::error_code ignored;
        pty.close(ignored);  // the door's terminal hangs up: SIGHUP
    };
    auto toCaller = [&]() -> asio::awaitable<void> {
        char bytes[4096];
        for (;;) {
            auto [error, n] = co_await pty.async_read_some(asio::buffer(bytes), kTuple);
            // On Linux, reading the master fails once the last descriptor of the terminal side is
            // closed; this is how the door's end is noticed.
            if (error) break;
            if (!co_await link->Write(std::string(bytes, n))) break;
        }
        if (!hungUp) {
            doorEnded = true;
            co_await link->Finish(Ending::kEnded, "");
        }
    };
    // Waits for both directions, so the locals they capture by reference stay alive until neither
    // uses them.
    co_await (toDoor() && toCaller());
    co_return hungUp;
}

}  // namespace

// Goes to syslog in any case, and to stderr as well unless that is the journal, where the line
// would show up twice. The fixed "%s" keeps percent signs in a caller's name from being read as
// formats.
void Log(int priority, const std::string& line) {
    // Worked out at the first call and kept, so stderr should not be redirected later.
    static const bool journal = StderrIsJournal();
    ::syslog(priority, "%s", line.c_str());
    if (!journal) std::cerr << "quandrix-node: " << line << std::endl;
}

Service::Service(asio::io_context& io, const service::Settings& settings, ServicePaths paths,
                 int serviceDir, service::NameStore& names, DoorLauncher& launcher, uid_t sshUid)
    : io_(io),
      settings_(settings),
      paths_(std::move(paths)),
      serviceDir_(serviceDir),
      names_(names),
      launcher_(launcher),
      sshUid_(sshUid),
      passwords_(static_cast<size_t>(settings.passwordChecks)),
      preLogin_(settings.connectionsPerAddress, settings.connections),
      http_(kHttpPerAddress, kHttpTotal),
      newNames_(settings.newNamesPerHour),
      ended_(io, ::dup(launcher.EndedSocket())) {}

// Takes over the listeners; a null one means that door is off. All sockets are bound before the
// first accept loop is started, so an exception from here leaves no loop running.
void Service::Start(std::unique_ptr<tcp::acceptor> telnet, std::unique_ptr<tcp::acceptor> web) {
    telnet_ = std::move(telnet);
    web_ = std::move(web);
    origins_ = settings_.origins;
    // Without configured origins, the page served by this listener is the one allowed. The port
    // comes from the bound socket: on port 8080 the two loopback origins end in ":8080", and a
    // listener bound to one particular outside address adds a third. The unspecified address is
    // left out, as it is not one a page is loaded from.
    if (web_ && origins_.empty()) {
        const std::string port = std::to_string(web_->local_endpoint().port());
        origins_ = {"http://127.0.0.1:" + port, "http://localhost:" + port};
        const auto address = web_->local_endpoint().address();
        if (!address.is_unspecified() && !address.is_loopback()) {
            origins_.push_back("http://" + address.to_string() + ":" + port);
        }
    }
    // The Unix sockets: sshd's forced command (any local user may connect; only the SSH
    // account is served), and the sysop's `who`.
    auto unix = [&](const std::string& path, mode_t mode) {
        // A socket file left by an earlier run would make bind fail. It is removed only if it
        // really is a socket, so a mistaken path does not cost the sysop a file.
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path.c_str());
        auto acceptor = std::make_unique<asio::local::stream_protocol::acceptor>(io_);
        try {
            acceptor->open();
            acceptor->bind(asio::local::stream_protocol::endpoint(path));
            acceptor->listen(256);
        } catch (const boost::system::system_error& e) {
            throw std::runtime_error("cannot listen on " + path + ": " + e.code().message());
        }
        ::chmod(path.c_str(), mode);
        return acceptor;
    };
    // The mode is set after bind, because the umask narrows what bind creates. Since 0666 admits
    // any local user, SshCaller has to check who is at the other end.
    if (!settings_.sshSocket.empty()) ssh_ = unix(settings_.sshSocket, 0666);
    control_ = unix(paths_.service + "/control.socket", 0600);

    if (telnet_) asio::co_spawn(io_, AcceptTelnet(), asio::detached);
    if (web_) asio::co_spawn(io_, AcceptWeb(), asio::detached);
    if (ssh_) asio::co_spawn(io_, AcceptSsh(), asio::detached);
    asio::co_spawn(io_, AcceptControl(), asio::detached);
    asio::co_spawn(io_, Ended(), asio::detached);
}

// Reports the port actually bound, or 0 when the door is off.
int Service::TelnetPort() const { return telnet_ ? telnet_->local_endpoint().port() : 0; }
int Service::WebPort() const { return web_ ? web_->local_endpoint().port() : 0; }

// Compares keys and not the names as typed, so two spellings with the same key count as one
// player.
bool Service::NameOnNode(const std::string& name) const {
    const std::string key = service::NameKey(name);
    for (const auto& [number, node] : nodes_) {
        if (service::NameKey(node.name) == key) return true;
    }
    return false;
}

// An exact text comparison, scheme and port included. A request without an Origin header arrives
// here as an empty string.
bool Service::OriginAllowed(const std::string& origin) const {
    for (const auto& allowed : origins_) {
        if (origin == allowed) return true;
    }
    return false;
}

// Believes the header only when the peer is a configured proxy; anyone else could write any
// address into it.
std::string Service::CallerAddress(const std::string& peer, const std::string& header) const {
    bool proxy = false;
    boost::system::error_code error;
    const auto from = asio::ip::make_address(peer, error);
    for (const auto& p : settings_.proxies) {
        const auto address = asio::ip::make_address(p, error);
        // An entry that does not parse as an address is passed over and matches nobody.
        if (!error && address == from) proxy = true;
    }
    if (!proxy || header.empty()) return peer;
    // The last address of the header is the one the proxy itself saw.
    std::string last =
        header.substr(header.rfind(',') == std::string::npos ? 0 : header.rfind(',') + 1);
    // For "a, b" the part after the last comma is " b", trimmed to "b". If it is all blanks,
    // find_first_not_of gives npos and everything is erased; the parse below then fails and the
    // peer's address is used.
    last.erase(0, last.find_first_not_of(' '));
    last.erase(last.find_last_not_of(' ') + 1);
    const auto address = asio::ip::make_address(last, error);
    // The parsed address is written out again so that different spellings of one address share one
    // count.
    return error ? peer : address.to_string();
}

asio::awaitable<void> Service::AcceptTelnet() {
    for (;;) {
        auto [error, socket] = co_await telnet_->async_accept(kTuple);
        if (error) {
            // The listener was closed or cancelled, so there is nothing left to accept.
            if (error == asio::error::operation_aborted) co_return;
            asio::steady_timer pause(io_, 100ms);  // out of descriptors: let some close
            // Without the wait the same error would return at once and the loop would keep the
            // event loop busy.
            co_await pause.async_wait(kTuple);
            continue;
        }
        // The caller may be gone already; with an error code this does not throw, which would end
        // the accept loop.
        boost::system::error_code ignored;
        const std::string address = socket.remote_endpoint(ignored).address().to_string();
        // Each caller gets a coroutine of its own, so a slow sign-in does not hold up the next
        // accept.
        asio::co_spawn(io_, Call(std::make_shared<TelnetLink>(std::move(socket), address), "", ""),
                       asio::detached);
    }
}

asio::awaitable<void> Service::AcceptWeb() {
    for (;;) {
        auto [error, socket] = co_await web_->async_accept(kTuple);
        if (error) {
            if (error == asio::error::operation_aborted) co_return;
            asio::steady_timer pause(io_, 100ms);
            co_await pause.async_wait(kTuple);
            continue;
        }
        asio::co_spawn(io_, Http(std::move(socket)), asio::detached);
    }
}

// Answers page requests on one connection until it fails or is not kept alive. A WebSocket upgrade
// leaves the loop for good: the same connection becomes a WebLink and goes on to Call.
asio::awaitable<void> Service::Http(tcp::socket socket) {
    boost::system::error_code ignored;
    const std::string peer = socket.remote_endpoint(ignored).address().to_string();
    bool proxy = false;
    for (const auto& p : settings_.proxies) proxy = proxy || p == peer;
    // Connections from the proxy stand for many callers: only the total counts them.
    const std::string counted = proxy ? std::string() : peer;
    // Over the limit the connection is closed without an answer, as the socket goes out of scope.
    if (!http_.Enter(counted)) co_return;
    Counted leave(http_, counted);
    socket.set_option(tcp::no_delay(true), ignored);
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    for (;;) {
        // Set anew for each request, and it also covers writing the answer, so a client that stops
        // reading is dropped too.
        stream.expires_after(kRequestTime);
        // A parser serves for one message only, while the buffer outside the loop keeps bytes that
        // already belong to the next request.
        http::request_parser<http::empty_body> parser;
        parser.header_limit(kHeaderBytes);
        // The page is only fetched, so a request that brings a body fails the read and ends the
        // connection.
        parser.body_limit(0);
        auto [error, n] = co_await http::async_read(stream, buffer, parser, kTuple);
        if (error) co_return;
        auto request = parser.release();
        const std::string address = CallerAddress(
            peer, settings_.proxyHeader.empty() ? "" : std::string(request[settings_.proxyHeader]));
        if (websocket::is_upgrade(request)) {
            // Browsers do not apply the same-origin rule to WebSockets but do send the page's
            // origin, so a foreign page has to be turned away here.
            const std::string origin(request[http::field::origin]);
            if (!OriginAllowed(origin)) {
                Log(LOG_NOTICE, LogLine("refused", address, Door::kWeb,
                                        "the page's origin " +
                                            (origin.empty() ? std::string("(none)") : origin) +
                                            " is not one of the origins set"));
                http::response<http::string_body> response{http::status::forbidden,
                                                           request.version()};
                Plain(response);
                response.set(http::field::content_type, "text/plain; charset=utf-8");
                response.body() = "This page may not open the game.\n";
                response.prepare_payload();
                co_await http::async_write(stream, response, kTuple);
                co_return;
            }
            // The WebSocket stream keeps its own timeouts; the timer of the TCP stream would
            // otherwise cut off a running game.
            stream.expires_never();
            WebLink::Stream ws(std::move(stream));
            websocket::stream_base::timeout timeout{};
            timeout.handshake_timeout = kRequestTime;
            // Beast pings after half the idle time: with pingSeconds at 30 the limit is 60
            // seconds, a ping goes out after 30 silent ones, and a page that does not answer is
            // dropped at 60.
            timeout.idle_timeout = std::chrono::seconds(2 * settings_.pingSeconds);
            timeout.keep_alive_pings = true;
            ws.set_option(timeout);
            ws.read_message_max(kMessageBytes);
            ws.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
                response.set(http::field::server, "quandrix-node");
            }));
            auto [accepted] = co_await ws.async_accept(request, kTuple);
            // `accepted` holds the error code, so true means that the handshake failed.
            if (accepted) co_return;
            // From here Call counts the connection among the sign-ins; keeping the HTTP place
            // would let long games use up the limit for page requests.
            leave.Now();
            co_await Call(std::make_shared<WebLink>(std::move(ws), address), "", "");
            co_return;
        }
        const bool keep = request.keep_alive();
        auto [written, bytes] =
            co_await beast::async_write(stream, Answer(request, paths_.webDirectory), kTuple);
        // `written` is an error code as well: true means the answer could not be sent.
        if (written || !keep) co_return;
    }
}

asio::awaitable<void> Service::AcceptSsh() {
    for (;;) {
        auto [error, socket] = co_await ssh_->async_accept(kTuple);
        if (error) {
            if (error == asio::error::operation_aborted) co_return;
            asio::steady_timer pause(io_, 100ms);
            co_await pause.async_wait(kTuple);
            continue;
        }
        // The check of the peer and the reading of the header happen in a separate coroutine, so
        // they do not delay other callers.
        asio::co_spawn(io_, SshCaller(std::move(socket)), asio::detached);
    }
}

asio::awaitable<void> Service::SshCaller(asio::local::stream_protocol::socket socket) {
    // The kernel supplies these credentials, so the connecting process cannot choose them. When no
    // SSH account was found, sshUid_ is the uid -1, which no real peer has.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        peer.uid != sshUid_) {
        Log(LOG_WARNING, "refused a connection to the SSH socket from user " +
                             std::to_string(peer.uid) + " (process " + std::to_string(peer.pid) +
                             "): only the SSH account's forced command may hand callers over");
        co_return;
    }
    // The header: "key TYPE BASE64", "address ADDRESS", then an empty line; within the
    // request time.
    std::string header;
    // One timer covers the whole header, so sending it a byte at a time gains no extra time.
    asio::steady_timer deadline(io_, kRequestTime);
    deadline.async_wait([&socket](boost::system::error_code error) {
        if (!error) socket.cancel();
    });
    // The size is tested before a read, so the header can overshoot: at 8191 bytes one more read
    // may bring it to 8703.
    while (header.find("\n\n") == std::string::npos && header.size() < kSshHeaderBytes) {
        char bytes[512];
        auto [error, n] = co_await socket.async_read_some(asio::buffer(bytes), kTuple);
        if (error || n == 0) co_return;
        header.append(bytes, n);
    }
    deadline.cancel();
    const size_t end = header.find("\n\n");
    // The limit was reached without an empty line, so the connection is dropped.
    if (end == std::string::npos) co_return;
    // Reads do not stop at the empty line. From "address A\n\nbob" the "bob" is kept and goes to
    // the sign-in as if typed there.
    std::string key, address, typeAhead = header.substr(end + 2);
    std::istringstream lines(header.substr(0, end));
    // The offsets 4 and 8 are the lengths of "key " and "address ". Unknown lines are skipped, and
    // of repeated ones the last counts.
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("key ", 0) == 0) key = line.substr(4);
        if (line.rfind("address ", 0) == 0) address = line.substr(8);
    }
    boost::system::error_code error;
    const auto parsed = asio::ip::make_address(address, error);
    // Checks only the form: a blank between type and data, a limited length, and no tab or line
    // break. Whether the key belongs to anyone is left to the sign-in.
    const bool keyOk = key.find(' ') != std::string::npos && key.size() < 4096 &&
                       key.find_first_of("\t\r\n") == std::string::npos;
    if (error || !keyOk) {
        Log(LOG_WARNING, "refused an SSH caller whose header names no key or address");
        co_return;
    }
    co_await Call(std::make_shared<StreamLink>(std::move(socket), parsed.to_string()), key,
                  std::move(typeAhead));
}

// Runs work on the password threads (at most settings.passwordChecks at once, each
// Argon2id check taking 64 MiB) and resumes the caller's coroutine on the event loop.
template <class Result, class Work>
asio::awaitable<Result> OnPool(asio::thread_pool& pool, Work work) {
    // Wraps the two posts as an awaitable: the first moves the work to a pool thread, the second
    // brings the result back to the coroutine's executor. Calling the handler directly on the pool
    // thread would resume the coroutine there, next to the event loop and its unlocked state.
    return asio::async_initiate<decltype(asio::use_awaitable), void(Result)>(
        [&pool](auto handler, Work work) {
            asio::post(pool, [work = std::move(work), handler = std::move(handler)]() mutable {
                Result result = work();
                // Fetched before the handler is moved into the inner function.
                auto executor = asio::get_associated_executor(handler);
                asio::post(executor,
                           [handler = std::move(handler), result = std::move(result)]() mutable {
                               std::move(handler)(std::move(result));
                           });
            });
        },
        asio::use_awaitable, std::move(work));
}

// The strings are moved into the work, since it runs on another thread and must not depend on the
// caller's copies. Checks beyond the number of threads wait in the pool's queue.
asio::awaitable<bool> Service::Check(std::string hash, std::string password) {
    return OnPool<bool>(passwords_, [hash = std::move(hash), password = std::move(password)] {
        return service::PasswordMatches(hash, password);
    });
}

asio::awaitable<std::string> Service::Hash(std::string password) {
    return OnPool<std::string>(
        passwords_, [password = std::move(password)] { return service::HashPassword(password); });
}

// The pointers lead to members of the Service, so all sign-ins share one store and one set of
// limits, and a new connection does not start with fresh counts.
service::SignInContext Service::SignInContextFor(Door door, const std::string& address) {
    service::SignInContext context;
    context.door = door;
    context.address = address;
    context.store = &names_;
    context.byName = &byName_;
    context.byAddress = &byAddress_;
    context.newNames = &newNames_;
    // The steady clock for measuring spans, unaffected when the system time is set; epochSeconds
    // below gives calendar time.
    context.now = [] {
        return std::chrono::duration_cast<service::Millis>(
            std::chrono::steady_clock::now().time_since_epoch());
    };
    context.epochSeconds = [] { return static_cast<int64_t>(std::time(nullptr)); };
    // Looks at nodes_ at the moment of asking, so the answer can be out of date by the time the
    // sign-in is done; Play asks again.
    context.onNode = [this](const std::string& name) { return NameOnNode(name); };
    return context;
}

// Drives the SignIn object, which does no input or output itself: each step says what to show and
// what is needed next, and the result goes back through Line, Checked or Hashed to give the
// following step. A step of kind kEnd finishes the link, and kDone leads to Play.
asio::awaitable<void> Service::Call(std::shared_ptr<Link> link, std::string key,
                                    std::string early) {
    const Door door = link->door();
    const std::string address = link->Address();
    if (!preLogin_.Enter(address)) {
        Log(LOG_NOTICE, LogLine("refused", address, door, "too many connections not signed in"));
        co_await link->Finish(Ending::kRefused,
                              "Too many callers from your address are signing in. Please try "
                              "again later.\r\n");
        co_return;
    }
    // Created only after Enter succeeded, so a refused caller gives nothing back.
    Counted leave(preLogin_, address);
    const std::string busy =
        "All " + std::to_string(settings_.nodes) + " nodes are busy, try again later\r\n";
    // Spares the caller a sign-in that could lead nowhere. It reserves nothing: the nodes may
    // still fill up meanwhile, and TakeNode in Play decides.
    if (Busy()) {
        Log(LOG_NOTICE, LogLine("busy", address, door, "all nodes are busy"));
        co_await link->Finish(Ending::kBusy, busy);
        co_return;
    }
    const auto deadline = StartDeadline(io_, settings_.signInSeconds, link);
    const CancelAtEnd cancelAtEnd{deadline};

    SignIn signIn(SignInContextFor(door, address));
    LineReader reader(*link, std::move(early));
    std::string name;
    // Carries the error out of the catch block, because co_await is not allowed inside a handler.
    std::string failure;
    try {
        for (SignIn::Step step = signIn.Start(key);;) {
            for (const auto& line : step.log) Log(LOG_NOTICE, line);
            // The words of a kEnd step are sent by Finish below and would otherwise appear twice.
            if (!step.say.empty() && step.kind != SignIn::Step::Kind::kEnd) {
                co_await link->Write(CrLf(step.say));
            }
            if (step.kind == SignIn::Step::Kind::kEnd) {
                co_await link->Finish(step.ending, CrLf(step.say));
                co_return;
            }
            if (step.kind == SignIn::Step::Kind::kDone) {
                name = step.name;
                break;
            }
            if (step.kind == SignIn::Step::Kind::kAsk) {
                auto line = co_await reader.Next(step.echo);
                // Must come before the test of `line`: a read cancelled by the deadline also gives
                // no line, and would be taken for a hangup.
                if (deadline->passed) break;
                if (!line) co_return;  // the caller hung up
                step = signIn.Line(*line);
            } else if (step.kind == SignIn::Step::Kind::kCheck) {
                // The delay is a timer on the event loop and occupies no password thread, so other
                // callers go on meanwhile.
                if (step.wait.count() > 0) {
                    asio::steady_timer wait(io_, step.wait);
                    co_await wait.async_wait(kTuple);
                }
                const bool matches = co_await Check(step.hash, step.password);
                // The deadline cannot interrupt a check on the pool, so it is looked at again when
                // the result is in.
                if (deadline->passed) break;
                step = signIn.Checked(matches);
            } else {
                // The remaining kind of step: a password to be hashed.
                std::string hash = co_await Hash(step.password);
                if (deadline->passed) break;
                step = signIn.Hashed(hash);
            }
        }
    } catch (const service::StoreError& e) {
        failure = e.what();
    }
    if (!failure.empty()) {
        Log(LOG_ERR, failure);
        co_await link->Finish(Ending::kError,
                              "Sorry, the game cannot start now. The sysop has been told.\r\n");
        co_return;
    }
    // The loop was left through the deadline, since kDone is the exit that sets the name.
    if (name.empty()) {
        Log(LOG_NOTICE,
            LogLine("refused", address, door,
                    "no sign-in within " + std::to_string(settings_.signInSeconds) + " seconds"));
        co_await link->Finish(Ending::kEnded, "\r\nNo answer came. Goodbye.\r\n");
        co_return;
    }
    // A signed-in caller no longer takes up one of the places for sign-ins while playing.
    leave.Now();
    co_await Play(link, name, reader.TypeAhead());
}

// Prepares everything the door needs before it is started: node, drop file, then terminal. Until
// the launcher has been asked, a failure undoes itself through Close and the explicit closes;
// afterwards the node belongs to the door and is given up when the door ends.
asio::awaitable<void> Service::Play(std::shared_ptr<Link> link, const std::string& name,
                                    std::string typeAhead) {
    const Door door = link->door();
    const std::string address = link->Address();
    auto fail = [&](const std::string& why) -> asio::awaitable<void> {
        Log(LOG_ERR, why);
        co_await link->Finish(Ending::kError,
                              "Sorry, the game cannot start now. The sysop has been told.\r\n");
    };
    // Checked again: another call under the same name may have taken a node meanwhile.
    if (NameOnNode(name)) {
        Log(LOG_NOTICE, LogLine("refused", address, door, Quoted(name) + " is on a node already"));
        co_await link->Finish(Ending::kRefused,
                              CrLf(name + " is playing on another node now; a name plays on one "
                                          "node at a time. Goodbye.\n"));
        co_return;
    }
    Node node;
    std::string error;
    // TakeNode is told which numbers nodes_ still holds. A door's lock can come free a moment
    // before Ended reads the message about it; reusing the number then would let that late message
    // erase the new caller's entry.
    if (!TakeNode(
            serviceDir_, paths_.service, settings_.nodes,
            [this](int n) { return nodes_.count(n) != 0; }, &node, &error)) {
        co_await fail(error);
        co_return;
    }
    // Success with number 0 means that no node was free.
    if (node.number == 0) {
        Log(LOG_NOTICE, LogLine("busy", address, door, Quoted(name) + ": all nodes are busy"));
        co_await link->Finish(Ending::kBusy, "All " + std::to_string(settings_.nodes) +
                                                 " nodes are busy, try again later\r\n");
        co_return;
    }
    // Closes the node's directory and lock on whichever path leaves the function.
    struct Close {
        int fd;
        ~Close() {
            if (fd >= 0) ::close(fd);
        }
    } nodeDir{node.dir}, lock{node.lock};
    const std::time_t now = std::time(nullptr);
    const std::string dropFile = service::DoorSysText(
        {node.number, name, address, node.path, paths_.game, paths_.sysop, settings_.minutes},
        LocalTimeOf(now));
    // The order counts: emptying the node after writing would take the new drop file away again.
    // Both come before the start, as the door is given the file's path on its command line.
    if (!EmptyNode(node, &error) || !WriteDropFile(node, dropFile, &error)) {
        co_await fail(error);
        co_return;
    }
    int master = -1, terminal = -1;
    if (!OpenPty(&master, &terminal, &error)) {
        co_await fail(error);
        co_return;
    }
    // The launcher receives its own copies of both descriptors, so ours are closed whether or not
    // this succeeds. Keeping the terminal open here would hide the door's end from the read on the
    // master.
    const bool started = launcher_.Start(node.number, terminal, node.lock);
    ::close(terminal);
    // The door holds the lock from here: the node is free the moment the door ends, whatever
    // the caller's connection still does.
    ::close(node.lock);
    // The number may soon belong to another caller's descriptor, which the destructor must not
    // close.
    lock.fd = -1;
    if (!started) {
        ::close(master);
        co_await fail("the door launcher has ended; restart the service");
        co_return;
    }
    const int number = node.number;
    // On the way from the NameOnNode check to this line nothing is awaited, so no other coroutine
    // can take the same name in between, and Ended cannot handle this door's end before the entry
    // exists.
    nodes_[number] = OnNode{name, door, address, now, link};
    Log(LOG_NOTICE,
        LogLine("sign-in", address, door, Quoted(name) + " on node " + std::to_string(number)));
    // The sign-in's lines go, so that the door's first screen starts on a clear one.
    if (door != Door::kWeb) co_await link->Write("\x1b[0m\x1b[2J\x1b[H");

    // Owns the master from here: Relay closes it, or else its destructor does.
    asio::posix::stream_descriptor pty(io_, master);
    const bool hungUp = co_await Relay(link, pty, std::move(typeAhead));
    // The entry in nodes_ is not removed here. After a hangup the door may still be running, and
    // its name stays on the node until Ended hears from the launcher.
    Log(LOG_NOTICE, LogLine(hungUp ? "hangup" : "ended", address, door,
                            Quoted(name) + " on node " + std::to_string(number)));
}

// Frees the entries of nodes whose door has ended. The launcher sends the same message when it
// could not fork a door, so that entry goes too.
asio::awaitable<void> Service::Ended() {
    for (;;) {
        int node = 0;
        // The launcher's socket keeps message boundaries, so one read gives one whole number; any
        // other size means the launcher is gone, and the loop stops.
        auto [error, n] = co_await ended_.async_read_some(asio::buffer(&node, sizeof node), kTuple);
        if (error || n != sizeof node) co_return;
        nodes_.erase(node);
    }
}

std::string Service::WhoText() const {
    std::string text;
    char line[256];
    std::snprintf(line, sizeof line, "%-5s %-30s %-6s %-39s %-8s %s\n", "node", "name", "door",
                  "address", "since", "idle");
    text += line;
    const auto now = std::chrono::steady_clock::now();
    for (const auto& [number, node] : nodes_) {
        char since[16];
        std::tm local{};
        ::localtime_r(&node.since, &local);
        std::strftime(since, sizeof since, "%H:%M:%S", &local);
        // Stays "-" when the caller's link is gone but the door has not ended yet.
        std::string idle = "-";
        if (auto link = node.link.lock()) {
            const auto seconds =
                std::chrono::duration_cast<std::chrono::seconds>(now - link->LastInput()).count();
            char text[16];
            // Minutes and two-digit seconds: 125 seconds without input show as "2:05".
            std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                          static_cast<long long>(seconds % 60));
            idle = text;
        }
        std::snprintf(line, sizeof line, "%-5d %-30s %-6s %-39s %-8s %s\n", number,
                      node.name.c_str(), service::DoorName(node.door), node.address.c_str(), since,
                      idle.c_str());
        text += line;
    }
    return text;
}

asio::awaitable<void> Service::AcceptControl() {
    for (;;) {
        auto [error, socket] = co_await control_->async_accept(kTuple);
        if (error) {
            if (error == asio::error::operation_aborted) co_return;
            continue;
        }
        ucred peer{};
        socklen_t size = sizeof peer;
        // Only root and the service's own user get the list; for others the socket closes
        // unanswered as it goes out of scope.
        if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
            (peer.uid != 0 && peer.uid != ::geteuid())) {
            continue;
        }
        // A finished copy, so changes to nodes_ while the write is suspended do not touch it.
        const std::string text = WhoText();
        co_await asio::async_write(socket, asio::buffer(text), kTuple);
    }
}

}  // namespace quandrix::node
