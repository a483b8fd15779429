// The words of quandrix-node besides `serve`: sshd's forced command, and the sysop's
// view of the service (who plays now, the names store).
#pragma once

#include <string>
#include <vector>

namespace quandrix::node {

int Serve(const std::vector<std::string>& args);

// sshd's forced command for the SSH account: hands the caller (the key sshd verified,
// from the file ExposeAuthInfo names, and the address) to the service over its Unix
// socket, then carries the caller's bytes both ways until either side ends.
int SshClient(const std::vector<std::string>& args);

// Who is on which node: node, name, door, address, since when, idle time.
int Who(const std::vector<std::string>& args);

// names list | show NAME | rename NAME NEW_NAME | remove NAME | unbind NAME |
// password NAME (the new password on standard input).
int Names(const std::vector<std::string>& args);

}  // namespace quandrix::node
