/*
 * Leads a caller from the first prompt to a name or a goodbye, one Step at a time. Start opens
 * according to the door, and Line hands each finished line to the code for state_. Checking and
 * hashing a password are not done here: Line returns a kCheck or kHash step, and the result must
 * come back through Checked or Hashed. A call that does not fit state_ ends the sign-in. The ways
 * to success meet in Known.
 */
#include "service/sign_in.h"

#include <algorithm>

namespace quandrix::service {

const char* DoorName(Door door) {
    switch (door) {
        case Door::kTelnet: return "telnet";
        case Door::kSsh: return "ssh";
        case Door::kWeb: return "web";
    }
    return "telnet";
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

std::string LogLine(const std::string& event, const std::string& address, Door door,
                    const std::string& detail) {
    return event + " from " + address + " by " + DoorName(door) + ": " + detail;
}

// Leaves state_ alone: whoever asks must have set the state that the answer belongs to.
SignIn::Step SignIn::Ask(std::string say, Echo echo) {
    Step step;
    step.kind = Step::Kind::kAsk;
    step.say = std::move(say);
    step.echo = echo;
    return step;
}

// Moves to kOver, so that a line arriving afterwards gets only another, empty ending.
SignIn::Step SignIn::End(std::string say, Ending ending, std::vector<std::string> log) {
    state_ = State::kOver;
    Step step;
    step.kind = Step::Kind::kEnd;
    step.say = std::move(say);
    step.ending = ending;
    step.log = std::move(log);
    return step;
}

// Each return to the name prompt counts against the same nameTries_, whatever the reason, and so
// does the first prompt. The reason in say is still shown before the goodbye.
SignIn::Step SignIn::AskName(std::string say) {
    if (++nameTries_ > kNameTries) return End(say + "Goodbye.\n", Ending::kEnded);
    state_ = State::kName;
    return Ask(say + "Your name: ", Echo::kTyped);
}

SignIn::Step SignIn::Start(const std::string& key) {
    switch (c_.door) {
        case Door::kTelnet: return AskName("");
        case Door::kWeb: state_ = State::kSecret; return Ask("", Echo::kNone);
        case Door::kSsh:
            // Kept even when no name is bound to it, so that the name the caller proves or makes
            // next gets this key.
            key_ = {"ssh", key};
            if (auto name = c_.store->NameOf(key_)) {
                Step step = Known(*name);
                // Known may have refused the caller instead, and its message must then stand.
                if (step.kind == Step::Kind::kDone) step.say = "Welcome back, " + *name + ".\n";
                return step;
            }
            return AskName("");
    }
    return AskName("");
}

// The last gate for a proved name, whether by key, secret, password or a new record: a name
// already on a node is refused here, so no path may return kDone without it.
SignIn::Step SignIn::Known(const std::string& name) {
    if (c_.onNode(name)) {
        return End(
            name +
                " is playing on another node now; a name plays on one node at a time. "
                "Goodbye.\n",
            Ending::kRefused,
            {LogLine("refused", c_.address, c_.door, Quoted(name) + " is on a node already")});
    }
    state_ = State::kOver;
    Step step;
    step.kind = Step::Kind::kDone;
    step.name = name;
    return step;
}

SignIn::Step SignIn::SecretLine(const std::string& line) {
    // The editor keeps one byte more than kMaxBytes, so a secret that was cut short fails this
    // length check and is not taken for a different one.
    const bool fits = line.size() >= 16 && line.size() <= LineEditor::kMaxBytes &&
                      line.find_first_not_of(
                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                          "0123456789-_") == std::string::npos;
    if (!fits) {
        return End("This page did not identify itself; please reload it.\n", Ending::kRefused,
                   {LogLine("refused", c_.address, c_.door, "the page sent no secret")});
    }
    key_ = {"web", WebSecretKey(line)};
    if (auto name = c_.store->NameOf(key_)) return Known(*name);
    return AskName("");
}

SignIn::Step SignIn::NameLine(const std::string& line) {
    std::string why;
    const auto name = TidyName(line, &why);
    if (!name) return AskName(why + "\n");
    // Looked up before the hourly limit, so that an address at its limit can still sign in to
    // names that exist.
    const auto record = c_.store->Find(*name);
    if (record && !record->password) {
        // Bound through a key or a web page alone: nothing here can prove it.
        return AskName("That name is taken. Please choose another.\n");
    }
    if (record) {
        // The stored spelling replaces the typed one: "jane doe" goes on as "Jane Doe".
        name_ = record->name;
        passwordTries_ = 0;
        state_ = State::kPassword;
        return Ask("Password: ", Echo::kStars);
    }
    // Only asks; Made records the event once the name is stored, so a sign-up broken off halfway
    // uses up nothing.
    if (!c_.newNames->Allowed(c_.address, c_.now())) {
        return End(
            "No more new names can be made from your address for now. Please try again "
            "later.\n",
            Ending::kRefused,
            {LogLine("refused", c_.address, c_.door, "too many new names this hour")});
    }
    name_ = *name;
    // A caller with an SSH key or web secret needs no password: the key becomes the new name's
    // first proof. On telnet key_ is empty.
    if (!key_.value.empty()) {
        return Made(NameRecord{name_, std::nullopt, {key_}, c_.epochSeconds(), c_.address});
    }
    choiceTries_ = 0;
    state_ = State::kNewPassword;
    return Ask("A new player. Choose a password (" + std::to_string(c_.minimumPassword) +
                   " characters or more): ",
               Echo::kStars);
}

SignIn::Step SignIn::Line(const std::string& line) {
    switch (state_) {
        case State::kSecret: return SecretLine(line);
        case State::kName: return NameLine(line);
        case State::kPassword: {
            state_ = State::kChecking;
            Step step;
            step.kind = Step::Kind::kCheck;
            // Read again, as the name may have been removed or renamed while the caller typed.
            // AskName then replaces kChecking with kName.
            const auto record = c_.store->Find(name_);
            if (!record || !record->password) return AskName("That name is gone.\n");
            step.hash = *record->password;
            step.password = line;
            // The longer of the two delays counts: 4000 ms for the name and 1000 ms for the
            // address give 4000. It is only reported in the step; nothing waits here.
            step.wait = std::max(c_.byName->Wait(NameKey(name_), c_.now()),
                                 c_.byAddress->Wait(c_.address, c_.now()));
            return step;
        }
        case State::kNewPassword:
            // Counts bytes, not characters. Short choices and differing repeats share
            // choiceTries_, so mixing them gains no extra tries.
            if (line.size() < c_.minimumPassword) {
                if (++choiceTries_ >= kPasswordTries) return End("Goodbye.\n", Ending::kEnded);
                return Ask("That is too short.\nA new player. Choose a password (" +
                               std::to_string(c_.minimumPassword) + " characters or more): ",
                           Echo::kStars);
            }
            chosen_ = line;
            state_ = State::kAgain;
            return Ask("The same password again: ", Echo::kStars);
        case State::kAgain: {
            if (line != chosen_) {
                if (++choiceTries_ >= kPasswordTries) return End("Goodbye.\n", Ending::kEnded);
                // Back to the first of the two prompts, since either entry may hold the slip.
                state_ = State::kNewPassword;
                return Ask("The two passwords differ.\nA new player. Choose a password (" +
                               std::to_string(c_.minimumPassword) + " characters or more): ",
                           Echo::kStars);
            }
            state_ = State::kHashing;
            Step step;
            step.kind = Step::Kind::kHash;
            step.password = chosen_;
            chosen_.clear();
            return step;
        }
        // A line sent while a check or a hash is pending is not kept for later; it ends the
        // sign-in.
        case State::kChecking:
        case State::kHashing:
        case State::kOver: break;
    }
    return End("", Ending::kEnded);
}

SignIn::Step SignIn::Checked(bool matches) {
    if (state_ != State::kChecking) return End("", Ending::kEnded);
    if (matches) {
        c_.byName->Succeeded(NameKey(name_));
        c_.byAddress->Succeeded(c_.address);
        // Binds the SSH key or web secret this caller came with, so that Start or SecretLine finds
        // the name next time without a password.
        if (!key_.value.empty()) c_.store->Bind(name_, key_);
        return Known(name_);
    }
    // Recorded under both keys, so that neither a change of name nor a change of address alone
    // escapes the delay.
    c_.byName->Failed(NameKey(name_), c_.now());
    c_.byAddress->Failed(c_.address, c_.now());
    std::vector<std::string> log = {LogLine("wrong password", c_.address, c_.door, Quoted(name_))};
    if (++passwordTries_ >= kPasswordTries) {
        return End("Three wrong passwords. Goodbye.\n", Ending::kRefused, std::move(log));
    }
    state_ = State::kPassword;
    Step step = Ask("Wrong password.\nPassword: ", Echo::kStars);
    step.log = std::move(log);
    return step;
}

SignIn::Step SignIn::Hashed(const std::string& hash) {
    if (state_ != State::kHashing) return End("", Ending::kEnded);
    // An empty hash means that hashing failed; storing it would make a name whose password could
    // never match.
    if (hash.empty()) throw StoreError("cannot hash a password (out of memory?)");
    return Made(NameRecord{name_, hash, {}, c_.epochSeconds(), c_.address});
}

SignIn::Step SignIn::Made(const NameRecord& made) {
    // The name was free in NameLine, but another caller may have taken it since, above all during
    // the hashing. The store's answer decides, and a lost race does not count as a new name.
    if (!c_.store->Add(made)) {
        return AskName("Another caller just took that name. Please choose another.\n");
    }
    c_.newNames->Add(c_.address, c_.now());
    Step step = Known(name_);
    // Put first, so that the making of the name comes before a refusal that Known may have logged.
    step.log.insert(step.log.begin(), LogLine("new name", c_.address, c_.door, Quoted(name_)));
    return step;
}

}  // namespace quandrix::service
