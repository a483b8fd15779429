// Who the caller is, before any node is taken: the dialogue of the sign-in as a pure
// state machine. The service feeds it the caller's lines and the results of the slow
// password work it asks for, and it answers with the next Step: what to say, and what to
// do next. A telnet caller gives a name and its password (a new one chooses a password,
// typed twice); an SSH caller's key, or a web page's secret (the page's first line), goes
// straight in once bound, and is bound to a name on the first visit. A key or secret may
// also join a name that has a password by giving it.
//
// Every wrong password is counted against the name and the address (Backoff), and the
// next check waits accordingly; new names are counted per address and hour.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "service/limits.h"
#include "service/line_editor.h"
#include "service/names.h"

namespace quandrix::service {

enum class Door { kTelnet, kSsh, kWeb };
const char* DoorName(Door door);

// How a call ended, for a caller's program that can be told (the web page).
enum class Ending { kEnded, kBusy, kRefused, kError };

// One line for the system log: "EVENT from ADDRESS by DOOR: DETAIL". The address comes
// before anything a caller typed, so that a name cannot pose as an address to a filter
// that reads these lines (fail2ban).
std::string LogLine(const std::string& event, const std::string& address, Door door,
                    const std::string& detail);

// A name in the log and on screens: in double quotes.
std::string Quoted(const std::string& name);

struct SignInContext {
    Door door = Door::kTelnet;
    std::string address;
    NameStore* store = nullptr;
    Backoff* byName = nullptr;
    Backoff* byAddress = nullptr;
    HourlyLimit* newNames = nullptr;
    std::function<Millis()> now;                     // the monotonic count
    std::function<int64_t()> epochSeconds;           // the date a new name gets
    std::function<bool(const std::string&)> onNode;  // whether the name plays now
    size_t minimumPassword = 8;
};

class SignIn {
public:
    using Echo = LineEditor::Echo;

    struct Step {
        enum class Kind {
            kAsk,    // say, then read a line with echo, and call Line
            kCheck,  // say, wait `wait`, check `password` against `hash`, and call Checked
            kHash,   // say, hash `password`, and call Hashed
            kDone,   // say; the caller is `name`
            kEnd,    // say, and end the call as `ending` says
        };
        Kind kind = Kind::kAsk;
        std::string say;
        Echo echo = Echo::kTyped;
        std::string hash;
        std::string password;
        Millis wait{0};
        std::string name;
        Ending ending = Ending::kEnded;
        std::vector<std::string> log;
    };

    static constexpr int kNameTries = 5;
    static constexpr int kPasswordTries = 3;

    explicit SignIn(SignInContext context) : c_(std::move(context)) {}

    // key: the SSH key sshd verified ("TYPE BASE64"); empty for telnet and the web.
    // Throws StoreError (as every step may) when the store fails.
    Step Start(const std::string& key);
    Step Line(const std::string& line);
    Step Checked(bool matches);
    Step Hashed(const std::string& hash);

private:
    enum class State {
        kSecret,
        kName,
        kPassword,
        kNewPassword,
        kAgain,
        kChecking,
        kHashing,
        kOver
    };
    Step AskName(std::string say);
    Step Known(const std::string& name);       // the caller proved the name
    Step SecretLine(const std::string& line);  // the web page's secret
    Step NameLine(const std::string& line);    // the name the caller typed
    Step Made(const NameRecord& made);         // a new name, unless taken meanwhile
    Step End(std::string say, Ending ending, std::vector<std::string> log = {});
    Step Ask(std::string say, Echo echo);

    SignInContext c_;
    State state_ = State::kName;
    Credential key_;  // the SSH key or the web secret's hash; empty over telnet
    std::string name_;
    std::string chosen_;  // a new password, typed once
    int nameTries_ = 0, passwordTries_ = 0, choiceTries_ = 0;
};

}  // namespace quandrix::service
