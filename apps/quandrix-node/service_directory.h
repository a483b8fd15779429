// The direct service's own directory: node1, node2, ... (one per caller at a time, each
// holding its caller's DOOR.SYS) and the names store. Nobody but the service's user may
// have a hand in it: a directory another user made or may write lets that user swap a
// DOOR.SYS for a link (the door's write-back then overwrites the file it points to) or a
// lock for a FIFO (every caller then waits for ever), so such a directory is refused in
// words, and the service makes its directories 0700 and its files 0600.
//
// Every step works from the directory's descriptor and follows no link.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace quandrix::node {

// Opens the service directory, making it 0700 when it is missing (its parent must exist).
// Returns its descriptor, or -1 with *error in words: not a directory (or a link), owned
// by another user, or writable by group or others.
int OpenServiceDirectory(const std::string& path, std::string* error);

struct Node {
    int number = 0;    // 0: every node is busy
    int dir = -1;      // the node's directory
    int lock = -1;     // holds the node's lock; survives exec, so the node is busy as long as
                       // the door runs
    std::string path;  // the node's directory, for DOOR.SYS's line and the door's argument
};

// Takes the first of nodes 1..count whose lock nobody holds, making the node directories
// (0700) and locks (0600) as needed. Returns false with *error in words when a node
// directory or lock is not the service's own (as OpenServiceDirectory) or cannot be made;
// a Node with number 0 when all are busy.
// inUse: nodes the service has given out already (their doors may not have locked yet).
bool TakeNode(int serviceDir, const std::string& servicePath, int count,
              const std::function<bool(int)>& inUse, Node* node, std::string* error);

// Removes everything in the node's directory but its lock (what the last caller left).
bool EmptyNode(const Node& node, std::string* error);

// Writes the node's DOOR.SYS anew, 0600 (it holds the caller's name and address), or
// 0660 with the doors' group when the doors run under an account of their own.
bool WriteDropFile(const Node& node, const std::string& bytes, std::string* error);

// The group the doors run in, when they have an account of their own: node directories
// (0750) and drop files (0660) are then theirs to read and write back, nothing else of
// the service directory.
void SetDoorGroup(std::optional<gid_t> group);

}  // namespace quandrix::node
