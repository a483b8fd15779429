// The caller's line as the door holds it: how it is reached (chosen at start-up from the
// command line and the drop file), the line itself once opened, the UTF-8 view over it for
// a UTF-8 caller, and whether the door's own terminal is the sysop's console.
#pragma once

#include <memory>

#include "doorkit/door_core.h"

namespace quandrix {

class DoorLine {
public:
    explicit DoorLine(DoorServices::LineFactory& openLine) : openLine_(openLine) {}

    // The line, or nullptr before it is opened (and in local mode).
    CallerLine* get() const { return line_; }
    CallerLine* operator->() const { return line_; }
    bool Made() const { return line_ != nullptr; }
    // Whether the caller's line is open (false in local mode).
    bool Connected() const { return line_ != nullptr && line_->IsOpen(); }

    // Makes and opens the line of kind for the caller the record describes. Throws Error
    // when it cannot be opened.
    void Open(const DoorState& record);
    // From now on the line is seen through a UTF-8 view of it.
    void SeeAsUtf8();
    bool SeenAsUtf8() const { return utf8Line_ != nullptr; }

    CallerLineKind kind = CallerLineKind::DropFilePort;
    // Whether the door's own terminal is the sysop's console, whose keys are the sysop's
    // keys (see ChooseLine): known once start-up chose the line.
    bool sysopKeys = false;

private:
    DoorServices::LineFactory& openLine_;
    CallerLine* line_ = nullptr;
    std::unique_ptr<CallerLine> utf8Line_;  // line for a UTF-8 caller, over the real line
};

}  // namespace quandrix
