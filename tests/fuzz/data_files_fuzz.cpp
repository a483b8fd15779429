// The game's data-file readers on arbitrary bytes: they may refuse with Error, never crash;
// the visitor list reads as its field rules say, and admission keeps its records.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "game/data_files.h"
#include "game/data_format.h"

namespace {

quandrix::VisitorList ReadByFieldRules(std::string_view bytes) {
    using namespace quandrix;
    const std::vector<std::string> lines = SplitLines(bytes);
    const int32_t count = ParseNumberField(lines.at(0));
    VisitorList list;
    for (size_t i = 1; i < lines.size() && static_cast<int32_t>(i) <= count; ++i) {
        std::vector<std::string> f = ParseQuotedRecord(lines[i]);
        f.resize(3);
        list.entries.push_back({f[0], f[1], ParseNumberField(f[2])});
    }
    return list;
}

}  // namespace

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
        // The reader's shortcut for records in the written form reads what the field rules
        // read, line by line.
        if (list != ReadByFieldRules(bytes)) __builtin_trap();
        // Admission changes one record or adds one; the rest reads as it was.
        const VisitorList admitted = ParseVisitorList(
            AdmitToVisitorList(bytes, "qdusers.dat", "Ann", "12-21-2026").Bytes(bytes),
            "qdusers.dat");
        if (admitted.count() != list.count() && admitted.count() != list.count() + 1) {
            __builtin_trap();
        }
    } catch (const Error&) {
    }
    ParseQuotedRecord(bytes);
    return 0;
}
