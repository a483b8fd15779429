// How a wait of the door reports that the visit is over: the caller is gone (a hangup, a
// stop signal, a lost carrier), or a limit or the sysop ends it with the goodbye. The
// parts that wait throw it; Door hands it to DoorEndings, which ends the program.
#pragma once

#include <string>

namespace quandrix {

struct VisitEnds {
    enum class How { CallerGone, Goodbye };
    How how;
    // Why, for the system log's line of a visit that ends before the game began; empty
    // when the caller is simply gone.
    std::string why;
};

}  // namespace quandrix
