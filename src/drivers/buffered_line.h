// What every real caller's line shares: on the input side, bytes read ahead into a buffer
// and handed out one at a time; on the output side, bytes gathered and written together,
// so that a screen or a prompt costs one write instead of one per piece; and the record
// of carrier loss (once lost, always lost).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "base/caller_line.h"

namespace quandrix {

// How many typed bytes wait unread at most, on every kind of line; more are dropped as
// they arrive (a caller cannot type ahead that far, so only a flood is lost, and the
// door's memory stays bounded however long it lasts).
inline constexpr size_t kTypedAheadLimit = 64 * 1024;

// How many bytes a line gathers at most before it writes them without waiting for Flush.
inline constexpr size_t kOutputBound = 4096;

// What waiting for a line that refused bytes (EAGAIN, a short write) came to.
enum class Room {
    Ready,  // the line takes bytes again
    Again,  // nothing yet (a signal, a spurious wake-up): look at the hangup flag, then wait on
    Lost,   // the caller is gone, or the line took nothing until the deadline
};
// Waits until fd takes bytes again, but not past deadline.
Room WaitForRoom(int fd, std::chrono::steady_clock::time_point deadline);

// How many bytes written to fd its reader has not taken yet (see
// CallerLine::UnreadOutput): FIONREAD for a pipe, SIOCOUTQ for a socket, TIOCOUTQ for a
// terminal device; nullopt for a pseudo-terminal's slave side. 0 for a regular file, and
// when the reader is gone (a hangup or error on fd: nothing more will be read).
std::optional<size_t> UnreadBytes(int fd);

class BufferedLine : public CallerLine {
public:
    bool CharReady() override;
    bool CharTakenIn() override { return !buffer_.empty(); }
    uint8_t ReadChar() override;
    // Drops what is buffered and what the line has ready now; bounded, so a caller who
    // keeps sending cannot hold the door here.
    void FlushInput() override;
    // Writes the gathered bytes (drops them once the caller is gone).
    void Flush() override;

protected:
    // Reads what the line has ready into buffer_ without blocking; sets lost_ when the
    // caller is gone.
    virtual void Fill() = 0;
    // Writes bytes in the line's own form, bounded by the stall limit; sets lost_ when
    // the caller is gone.
    virtual void Write(std::string_view bytes) = 0;
    // Adds bytes, already in the line's own form, behind those gathered; writes them all
    // once they reach kOutputBound.
    void Gather(std::string_view bytes);
    // The input side found the caller gone (end of input, a read error, a hangup). What
    // the door sent before is still written if the line takes it, as it would have been
    // without gathering (keys from a file that has ended, a caller who closed only their
    // sending side); nothing is sent after.
    void LoseCarrier();

    std::deque<uint8_t> buffer_;
    bool lost_ = false;

private:
    std::string output_;
};

}  // namespace quandrix
