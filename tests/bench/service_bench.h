// The direct service (quandrix-node serve) under the bench: callers over telnet and the
// WebSocket, as raw clients on loopback addresses (127.0.0.0/8 all reach loopback), which
// answer the door's position requests as a terminal does and otherwise only read. Each
// part starts a service of its own in a directory of its own, as the end-to-end tests
// start it (as root: under the sysop guide's two accounts; otherwise as this user).
#pragma once

#include <functional>
#include <string>

#include "bench_game.h"

namespace quandrix::bench {

// A row of the bench's table: figure, measured, floor or goal, ratio.
using AddRow = std::function<void(std::string figure, std::string measured, std::string goal,
                                  std::string ratio)>;

struct ServiceBench {
    const Programs& programs;
    std::string node;  // quandrix-node
    int idleSeconds = 20;
    int repeats = 5;
    AddRow add;
};

// Proportional memory per caller, the service's own divided among its callers, for eight
// telnet callers at the title and then eight web callers (a service full at its default
// eight nodes).
void MeasureServiceMemory(const ServiceBench& bench);
// Connect to the first screen ("Your name:") over telnet beside socat sending the same
// bytes with cat; and the whole sign-in of a known name to the door's title, with the
// Argon2id check's share.
void MeasureServiceTitle(const ServiceBench& bench);
// 200 new names signing in at once, each from an address of its own: how long until every
// one has the door's title, and the service's peak resident memory.
void MeasureServiceSignIns(const ServiceBench& bench);
// 1,000 idle connections: players at the title and callers at "Your name:", telnet and
// web; the processor time of the service and of the doors while they wait.
void MeasureServiceIdle(const ServiceBench& bench);

}  // namespace quandrix::bench
