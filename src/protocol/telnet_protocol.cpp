#include "protocol/telnet_protocol.h"

#include <libtelnet.h>

#include <new>
#include <utility>

namespace quandrix {
namespace {

// What the door offers (us) and asks of the client (him); every option not here is
// refused by libtelnet.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

// An option that the door refuses and libtelnet reads no subnegotiation of: the old,
// withdrawn compression option.
constexpr unsigned char kIgnoredOption = 85;

}  // namespace

TelnetProtocol::TelnetProtocol() {
    telnet_ = telnet_init(kOptions, &TelnetProtocol::OnEvent, 0, this);
    if (telnet_ == nullptr) throw std::bad_alloc();
}

TelnetProtocol::~TelnetProtocol() { telnet_free(telnet_); }

void TelnetProtocol::Start() {
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
}

void TelnetProtocol::Receive(std::string_view bytes) {
    if (bytes.empty()) return;
    // libtelnet starts inflating the client's stream at the end of any IAC SB COMPRESS2,
    // agreed or not, and stops at the first byte that is not zlib data, dropping the rest
    // of that read: typed keys were lost, and a subnegotiation cut in the middle came out as
    // typed bytes. Such a subnegotiation's option byte is changed into one libtelnet does
    // not act on, so it is ignored like every other. The IAC pairs are followed across
    // reads: an IAC IAC is a data byte, and the byte after WILL, WONT, DO or DONT is an
    // option whatever its value.
    std::string changed;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        switch (iacState_) {
            case IacState::Data:
                if (byte == TELNET_IAC) iacState_ = IacState::Iac;
                break;
            case IacState::Iac:
                iacState_ = byte == TELNET_SB ? IacState::SubnegotiationOption
                            : byte >= TELNET_WILL && byte <= TELNET_DONT ? IacState::Option
                                                                         : IacState::Data;
                break;
            case IacState::Option: iacState_ = IacState::Data; break;
            case IacState::SubnegotiationOption:
                iacState_ = IacState::Data;
                if (byte == TELNET_TELOPT_COMPRESS2) {
                    if (changed.empty()) changed.assign(bytes);
                    changed[i] = static_cast<char>(kIgnoredOption);
                }
                break;
        }
    }
    if (!changed.empty()) bytes = changed;
    telnet_recv(telnet_, bytes.data(), bytes.size());
}

void TelnetProtocol::Send(std::string_view bytes) {
    if (!bytes.empty()) telnet_send(telnet_, bytes.data(), bytes.size());
}

std::string TelnetProtocol::TakeTyped() { return std::exchange(typed_, {}); }

std::string TelnetProtocol::TakeToSend() { return std::exchange(toSend_, {}); }

void TelnetProtocol::Typed(std::string_view bytes) {
    if (inOverlongSubneg_) return;
    for (const char c : bytes) {
        const bool afterCr = std::exchange(crPending_, c == '\r');
        if (afterCr && (c == '\n' || c == '\0')) continue;
        typed_ += c;
    }
}

void TelnetProtocol::OnEvent(telnet_t*, telnet_event_t* event, void* self) {
    auto& me = *static_cast<TelnetProtocol*>(self);
    switch (event->type) {
        case TELNET_EV_DATA: me.Typed({event->data.buffer, event->data.size}); break;
        case TELNET_EV_SEND: me.toSend_.append(event->data.buffer, event->data.size); break;
        case TELNET_EV_WARNING:
        case TELNET_EV_ERROR:
            // A subnegotiation too long for libtelnet's buffer: it goes back to reading
            // data, so the rest of the subnegotiation would look typed. Dropped until its
            // IAC SE instead. (libtelnet 0.21 leaves the event's error code unset, so
            // its words tell this one apart.)
            if (event->error.msg != nullptr &&
                std::string_view(event->error.msg).starts_with("subnegotiation buffer")) {
                me.inOverlongSubneg_ = true;
            }
            break;
        case TELNET_EV_IAC:
            if (event->iac.cmd == TELNET_SE) me.inOverlongSubneg_ = false;
            break;
        default: break;  // negotiation is answered by libtelnet; subnegotiations are not used
    }
}

}  // namespace quandrix
