// The sysop's desk: the sysop's function keys on the status lines, the caller's record and
// the local display, and the shell. The keys come from the local keyboard only, handed
// over by InputLine: a caller can never reach them, whatever they send. A key whose work
// belongs to the input (ending it, a chat, the end of the visit) comes back as a
// SysopAction for the input to carry out.
#pragma once

#include <cstdint>

#include "console/sysop_console.h"
#include "doorkit/door_screens.h"
#include "dropfiles/door_state.h"

namespace quandrix {

// What the input does after a sysop's key.
enum class SysopAction {
    None,      // the key's work is done (or it has none)
    EndInput,  // Esc during a chat: the chat's input ends
    Chat,      // F10: the chat with the caller, inside the input that got the key
    Shell,     // F5: the sysop's shell, done by Shell; the caller waited meanwhile
    SendBack,  // F8: the caller goes back to the BBS
};

class SysopDesk {
public:
    SysopDesk(DoorState& record, SysopConsole& console, DoorScreens& screens)
        : record_(record), console_(console), screens_(screens) {}

    // The sysop's function key; chatting says whether a chat is under way.
    SysopAction SysopKey(uint16_t code, bool chatting);
    // The sysop's shell, the caller told to wait and welcomed back.
    void Shell();

private:
    void ToggleLocalDisplay();

    DoorState& record_;
    SysopConsole& console_;
    DoorScreens& screens_;
};

}  // namespace quandrix
