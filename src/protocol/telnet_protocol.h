// The telnet protocol of a caller who reaches the door over an inherited telnet socket,
// without any descriptor: bytes from the client go in, and out come the caller's typed
// bytes and the bytes to send back (answers to option negotiation). The protocol itself
// is Debian's libtelnet; this layer chooses the options a door needs and cleans what the
// caller typed.
//
// The door does its own echo and wants character mode, so it offers WILL ECHO and WILL
// SUPPRESS-GO-AHEAD, and asks for binary both ways so that code page 437 passes 8 bits
// unchanged; every other option is refused. Commands and subnegotiations never reach the
// caller's bytes, also when a subnegotiation grows past libtelnet's buffer (its bytes are
// dropped until it ends). The door refuses compression, so a client's compression marker
// (IAC SB COMPRESS2) is one more ignored subnegotiation, never the start of a compressed
// stream. CR LF, CR NUL and a bare CR each come out as one CR (Enter).
// Memory stays bounded whatever the client sends.
#pragma once

#include <memory>
#include <string>
#include <string_view>

struct telnet_t;
union telnet_event_t;

namespace quandrix {

class TelnetProtocol {
public:
    TelnetProtocol();
    ~TelnetProtocol();
    TelnetProtocol(const TelnetProtocol&) = delete;
    TelnetProtocol& operator=(const TelnetProtocol&) = delete;

    // The door's opening requests, for the start of the connection (taken from ToSend).
    void Start();
    // Takes bytes received from the client.
    void Receive(std::string_view bytes);
    // Queues bytes for the caller, with every IAC (255) doubled.
    void Send(std::string_view bytes);

    // The caller's typed bytes received so far; cleared by the call.
    std::string TakeTyped();
    // Bytes to write to the client (data and negotiation, in order); cleared by the call.
    std::string TakeToSend();

private:
    static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
    void Typed(std::string_view bytes);
    // Where the client's stream stands in its IAC sequences, read as libtelnet reads them.
    enum class IacState { Data, Iac, Option, SubnegotiationOption };

    telnet_t* telnet_ = nullptr;
    std::string typed_;
    std::string toSend_;
    bool crPending_ = false;         // the last typed byte was CR: a LF or NUL after it is dropped
    bool inOverlongSubneg_ = false;  // dropping an overlong subnegotiation until IAC SE
    IacState iacState_ = IacState::Data;
};

}  // namespace quandrix
