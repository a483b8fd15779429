// A caller's connection as the service sees it, whichever door it came through: bytes
// in (telnet commands taken out), bytes out (telnet's IAC doubled, the web's in binary
// messages), and an end that says why, where the caller's program can be told (the web
// page reads the WebSocket's close code and reason; doc/service.md).
#pragma once

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <string>

#include "protocol/telnet_protocol.h"
#include "service/sign_in.h"

namespace quandrix::node {

namespace asio = boost::asio;
namespace beast = boost::beast;
using service::Door;
using service::Ending;

class Link {
public:
    Link(Door door, std::string address) : door_(door), address_(std::move(address)) {}
    virtual ~Link() = default;

    // Some bytes the caller sent; empty when the connection has ended (or was cancelled).
    virtual asio::awaitable<std::string> Read() = 0;
    // Sends bytes as they are (text already with CR LF). False when the connection is gone.
    virtual asio::awaitable<bool> Write(std::string bytes) = 0;
    // Says the last words, when any, and ends the connection as `ending` says.
    virtual asio::awaitable<void> Finish(Ending ending, std::string words) = 0;
    // Ends a pending Read at once (the sign-in's deadline); the link stays usable.
    virtual void Cancel() = 0;

    Door door() const { return door_; }
    const std::string& Address() const { return address_; }
    std::chrono::steady_clock::time_point LastInput() const { return lastInput_; }

protected:
    void Heard() { lastInput_ = std::chrono::steady_clock::now(); }

private:
    Door door_;
    std::string address_;
    std::chrono::steady_clock::time_point lastInput_ = std::chrono::steady_clock::now();
};

// Telnet over TCP (TCP_NODELAY), through the one telnet protocol of the project
// (libtelnet): WILL ECHO and WILL SUPPRESS-GO-AHEAD at once, so that the client sends
// each key as typed and shows only what we echo.
class TelnetLink : public Link {
public:
    TelnetLink(asio::ip::tcp::socket socket, std::string address);
    asio::awaitable<std::string> Read() override;
    asio::awaitable<bool> Write(std::string bytes) override;
    asio::awaitable<void> Finish(Ending ending, std::string words) override;
    void Cancel() override;

private:
    asio::awaitable<bool> Flush();
    asio::ip::tcp::socket socket_;
    TelnetProtocol telnet_;
    bool flushing_ = false;
};

// The web page's WebSocket (binary messages both ways), after the HTTP upgrade. The
// stream pings a page that sends nothing and drops one that does not answer.
class WebLink : public Link {
public:
    using Stream = beast::websocket::stream<beast::tcp_stream>;
    WebLink(Stream stream, std::string address);
    asio::awaitable<std::string> Read() override;
    asio::awaitable<bool> Write(std::string bytes) override;
    asio::awaitable<void> Finish(Ending ending, std::string words) override;
    void Cancel() override;

    // The close code and reason of each ending.
    static beast::websocket::close_reason CloseReason(Ending ending);

private:
    Stream ws_;
    beast::flat_buffer buffer_;
    bool closed_ = false;
    bool writing_ = false;
};

// An SSH caller handed over by sshd's forced command on the service's Unix socket: plain
// bytes both ways, after the header the client sent (the key and the address).
class StreamLink : public Link {
public:
    StreamLink(asio::local::stream_protocol::socket socket, std::string address);
    asio::awaitable<std::string> Read() override;
    asio::awaitable<bool> Write(std::string bytes) override;
    asio::awaitable<void> Finish(Ending ending, std::string words) override;
    void Cancel() override;

private:
    asio::local::stream_protocol::socket socket_;
};

}  // namespace quandrix::node
