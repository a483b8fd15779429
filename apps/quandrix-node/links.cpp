/*
 * Gives the three kinds of caller connection one set of coroutines for reading, writing and
 * ending. Each Read records the time of input through Heard() before it returns bytes, and an
 * empty result is kept for the end of the connection or a cancelled read. Errors from the network
 * become return values, so a hangup takes the ordinary path. Telnet bytes pass through a protocol
 * object in both directions, WebSocket bytes travel as messages, and the local stream carries them
 * unchanged.
 */
#include "links.h"

namespace quandrix::node {

using asio::use_awaitable;
// With as_tuple the error arrives as the first element of the result; with plain use_awaitable it
// would be thrown.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

TelnetLink::TelnetLink(asio::ip::tcp::socket socket, std::string address)
    : Link(Door::kTelnet, std::move(address)), socket_(std::move(socket)) {
    boost::system::error_code ignored;
    socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
    telnet_.Start();
}

// Returns true at once when another coroutine is already flushing and the socket is open, so true
// does not prove that these bytes have left yet.
asio::awaitable<bool> TelnetLink::Flush() {
    // One write at a time; what is queued meanwhile goes with the next one.
    if (flushing_) co_return socket_.is_open();
    flushing_ = true;
    bool ok = true;
    // The string lives in the coroutine's frame, which keeps the buffer valid while the write is
    // suspended. Taking again after each write picks up bytes queued during it.
    for (std::string bytes = telnet_.TakeToSend(); ok && !bytes.empty();
         bytes = telnet_.TakeToSend()) {
        auto [error, n] = co_await asio::async_write(socket_, asio::buffer(bytes), kTuple);
        ok = !error;
    }
    flushing_ = false;
    co_return ok;
}

// Loops because a received chunk may hold nothing but telnet commands; returning the empty result
// then would look like a hangup.
asio::awaitable<std::string> TelnetLink::Read() {
    char bytes[4096];
    for (;;) {
        std::string typed = telnet_.TakeTyped();
        if (!typed.empty()) {
            Heard();
            co_return typed;
        }
        auto [error, n] = co_await socket_.async_read_some(asio::buffer(bytes), kTuple);
        if (error || n == 0) co_return "";
        telnet_.Receive(std::string_view(bytes, n));
        if (!flushing_) co_await Flush();  // answers to the client's negotiation
    }
}

asio::awaitable<bool> TelnetLink::Write(std::string bytes) {
    telnet_.Send(bytes);
    co_return co_await Flush();
}

asio::awaitable<void> TelnetLink::Finish(Ending, std::string words) {
    if (!words.empty()) co_await Write(std::move(words));
    boost::system::error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
}

// The socket stays open, so Finish can still send its last words after the read has ended.
void TelnetLink::Cancel() {
    boost::system::error_code ignored;
    socket_.cancel(ignored);
}

WebLink::WebLink(Stream stream, std::string address)
    : Link(Door::kWeb, std::move(address)), ws_(std::move(stream)) {
    // Text messages must be valid UTF-8, which terminal bytes need not be.
    ws_.binary(true);
}

// The codes 4001 and 4002 lie in the range 4000 to 4999, which WebSocket leaves to applications.
beast::websocket::close_reason WebLink::CloseReason(Ending ending) {
    switch (ending) {
        case Ending::kEnded: return {beast::websocket::close_code::normal, "ended"};
        case Ending::kBusy: return {static_cast<beast::websocket::close_code>(4001), "busy"};
        case Ending::kRefused: return {static_cast<beast::websocket::close_code>(4002), "refused"};
        case Ending::kError: return {beast::websocket::close_code::internal_error, "error"};
    }
    return {beast::websocket::close_code::normal, "ended"};
}

asio::awaitable<std::string> WebLink::Read() {
    if (closed_) co_return "";
    // async_read appends to the buffer, so the previous message must go first.
    buffer_.clear();
    auto [error, n] = co_await ws_.async_read(buffer_, kTuple);
    if (error || n == 0) {
        // An empty message is no hangup: it is read past (a page may send one).
        if (!error && !closed_) co_return co_await Read();
        co_return "";
    }
    Heard();
    co_return beast::buffers_to_string(buffer_.data());
}

asio::awaitable<bool> WebLink::Write(std::string bytes) {
    if (closed_) co_return false;
    writing_ = true;
    auto [error, n] = co_await ws_.async_write(asio::buffer(bytes), kTuple);
    writing_ = false;
    co_return !error;
}

asio::awaitable<void> WebLink::Finish(Ending ending, std::string words) {
    if (closed_) co_return;
    if (!words.empty()) co_await Write(std::move(words));
    // Set after the last words, because Write refuses once it is true, and before the close, so
    // that no new read or write starts during it.
    closed_ = true;
    auto [error] = co_await ws_.async_close(CloseReason(ending), kTuple);
    (void)error;
    boost::system::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).close();
}

void WebLink::Cancel() {
    // A WebSocket stream whose read is cancelled can no longer close: so the close is sent
    // now, and the pending read ends with it (unless a write is under way, which the close
    // may not overtake).
    if (closed_ || writing_) {
        beast::get_lowest_layer(ws_).cancel();
        return;
    }
    // Marks the close as begun, so a later Finish returns at once and does not start a second one.
    closed_ = true;
    ws_.async_close(CloseReason(Ending::kEnded), [](beast::error_code) {});
}

StreamLink::StreamLink(asio::local::stream_protocol::socket socket, std::string address)
    : Link(Door::kSsh, std::move(address)), socket_(std::move(socket)) {}

asio::awaitable<std::string> StreamLink::Read() {
    char bytes[4096];
    auto [error, n] = co_await socket_.async_read_some(asio::buffer(bytes), kTuple);
    if (error || n == 0) co_return "";
    Heard();
    co_return std::string(bytes, n);
}

// The bytes are taken by value so that they outlive the suspension; async_write returns after all
// of them are sent or an error occurs.
asio::awaitable<bool> StreamLink::Write(std::string bytes) {
    auto [error, n] = co_await asio::async_write(socket_, asio::buffer(bytes), kTuple);
    co_return !error;
}

asio::awaitable<void> StreamLink::Finish(Ending, std::string words) {
    if (!words.empty()) co_await Write(std::move(words));
    boost::system::error_code ignored;
    socket_.shutdown(asio::local::stream_protocol::socket::shutdown_both, ignored);
    socket_.close(ignored);
}

void StreamLink::Cancel() {
    boost::system::error_code ignored;
    socket_.cancel(ignored);
}

}  // namespace quandrix::node
