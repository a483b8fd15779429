#include "doorkit/input_pass.h"

namespace quandrix {

InputPass DecideInputPass(std::string_view local, std::optional<uint8_t> remote) {
    InputPass pass;
    pass.sysopKey = !local.empty();
    // Only a one-byte local key can be text: an extended key is the sysop's alone.
    std::optional<uint8_t> byte = remote;
    if (!local.empty()) {
        byte.reset();
        if (local.size() == 1) byte = static_cast<uint8_t>(local[0]);
    }
    if (!byte) return pass;
    if (*byte == 8 || *byte == 127) {
        pass.action = InputAction::Erase;
    } else if (*byte == 13) {
        pass.action = InputAction::Enter;
    } else if (*byte > 31 && *byte < 127) {
        pass.action = InputAction::Text;
        pass.text = std::string(1, static_cast<char>(*byte));
    }
    return pass;
}

}  // namespace quandrix
