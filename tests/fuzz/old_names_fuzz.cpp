// The names file the service kept before its store was a database, read once on arbitrary
// bytes: ParseOldNames never throws; a file it refuses is named by its first damaged line;
// a file it reads gives tidy names, one record per name whatever its case, each with a
// password or a key, and its records written out again in that form read back the same.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "service/line_editor.h"
#include "service/names.h"

namespace {

void Check(bool holds) {
    if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quandrix::service;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string why;
    const auto records = ParseOldNames(bytes, &why);
    if (!records) {
        Check(why.rfind("line ", 0) == 0);
        return 0;
    }
    std::set<std::string> keys;
    std::string again;
    for (const NameRecord& record : *records) {
        std::string ignored;
        Check(TidyName(record.name, &ignored) == record.name);
        Check(keys.insert(NameKey(record.name)).second);
        Check(record.password || !record.keys.empty());
        if (record.password) again += "password\t" + *record.password + "\t" + record.name + "\n";
        for (const Credential& key : record.keys) {
            Check(key.kind == "ssh" || key.kind == "web");
            Check(!key.value.empty() && key.value.find_first_of("\t\n") == std::string::npos);
            again += key.kind + "\t" + key.value + "\t" + record.name + "\n";
        }
    }
    const auto back = ParseOldNames(again, &why);
    Check(back && *back == *records);
    return 0;
}
