// The game's data-file readers on arbitrary bytes: they may refuse with Error, never crash.
#include <cstdint>
#include <string_view>

#include "base/errors.h"
#include "game/data_files.h"
#include "game/data_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    using namespace quandrix;
    try {
        const VaultConfig config = ParseVaultConfig(bytes, "sysop.cfg");
        // What was read writes back and reads back the same.
        if (ParseVaultConfig(FormatVaultConfig(config), "sysop.cfg") != config) __builtin_trap();
    } catch (const Error&) {
    }
    try {
        ParseVaultStats(bytes, "stats.dat");
    } catch (const Error&) {
    }
    try {
        const VisitorList list = ParseVisitorList(bytes, "qdusers.dat");
        if (ParseVisitorList(FormatVisitorList(list), "qdusers.dat").count() != list.count()) {
            __builtin_trap();
        }
    } catch (const Error&) {
    }
    ParseQuotedRecord(bytes);
    return 0;
}
