// The direct service: one process that owns the telnet and web listeners, the Unix
// socket sshd's forced command hands its callers over, the node pool, the names store and
// every limit. Each caller is signed in first (SignIn), within one deadline, and only
// then takes a node: the service writes the node's DOOR.SYS and has the launcher start
// the door on a new pty, which the service joins to the caller's connection until one of
// them ends.
#pragma once

#include <boost/asio.hpp>
#include <map>
#include <memory>
#include <string>

#include "door_launcher.h"
#include "links.h"
#include "service/limits.h"
#include "service/names.h"
#include "service/settings.h"
#include "service/sign_in.h"

namespace quandrix::node {

struct ServicePaths {
    std::string game;       // absolute
    std::string kitConfig;  // absolute
    std::string service;    // absolute
    std::string sysop;      // the sysop's name, from the kit configuration
    std::string webDirectory;
};

// The system log (identity quandrix-node), and standard error unless that is the journal.
void Log(int priority, const std::string& line);

class Service {
public:
    // serviceDir: the service directory's descriptor, checked. uid: the SSH account's.
    Service(asio::io_context& io, const service::Settings& settings, ServicePaths paths,
            int serviceDir, service::NameStore& names, DoorLauncher& launcher, uid_t sshUid);

    // Starts serving on the listeners (bound already, while the service could still bind
    // any port; null: that door is off) and opens the Unix sockets. Throws
    // std::runtime_error in words.
    void Start(std::unique_ptr<asio::ip::tcp::acceptor> telnet,
               std::unique_ptr<asio::ip::tcp::acceptor> web);

    // The ports listened on (0: off), for the tests and make serve.
    int TelnetPort() const;
    int WebPort() const;

private:
    struct OnNode {
        std::string name;
        Door door;
        std::string address;
        std::time_t since;
        std::weak_ptr<Link> link;
    };

    asio::awaitable<void> AcceptTelnet();
    asio::awaitable<void> AcceptWeb();
    asio::awaitable<void> AcceptSsh();
    asio::awaitable<void> AcceptControl();
    asio::awaitable<void> Ended();
    asio::awaitable<void> Http(asio::ip::tcp::socket socket);
    asio::awaitable<void> SshCaller(asio::local::stream_protocol::socket socket);
    // What the sign-in of a caller at `address` through `door` reaches of the service.
    service::SignInContext SignInContextFor(Door door, const std::string& address);
    asio::awaitable<void> Call(std::shared_ptr<Link> link, std::string key, std::string early);
    asio::awaitable<void> Play(std::shared_ptr<Link> link, const std::string& name,
                               std::string typeAhead);
    asio::awaitable<bool> Check(std::string hash, std::string password);
    asio::awaitable<std::string> Hash(std::string password);

    bool Busy() const { return static_cast<int>(nodes_.size()) >= settings_.nodes; }
    bool NameOnNode(const std::string& name) const;
    bool OriginAllowed(const std::string& origin) const;
    std::string CallerAddress(const std::string& peer, const std::string& header) const;
    std::string WhoText() const;

    asio::io_context& io_;
    service::Settings settings_;
    ServicePaths paths_;
    int serviceDir_;
    service::NameStore& names_;
    DoorLauncher& launcher_;
    uid_t sshUid_;
    asio::thread_pool passwords_;
    service::PreLogin preLogin_;
    service::PreLogin http_;
    service::Backoff byName_, byAddress_;
    service::HourlyLimit newNames_;
    std::vector<std::string> origins_;
    std::map<int, OnNode> nodes_;
    std::unique_ptr<asio::ip::tcp::acceptor> telnet_, web_;
    std::unique_ptr<asio::local::stream_protocol::acceptor> ssh_, control_;
    asio::posix::stream_descriptor ended_;
};

}  // namespace quandrix::node
