/*
 * Reads the old text file of names into records, and turns passwords and web secrets into their
 * stored forms. ParseOldNames gathers the lines of one name, in any case, into one record, and
 * gives up at the first bad line. The hashing functions stand apart from it and keep no state.
 */
#include "service/names.h"

#include <sodium.h>

#include "service/line_editor.h"

namespace quandrix::service {

std::optional<std::vector<NameRecord>> ParseOldNames(const std::string& bytes, std::string* why) {
    std::vector<NameRecord> records;
    size_t start = 0;
    int number = 0;
    while (start < bytes.size()) {
        ++number;
        const size_t end = bytes.find('\n', start);
        if (end == std::string::npos) {
            *why = "line " + std::to_string(number) + " has no line end";
            return std::nullopt;
        }
        const std::string line = bytes.substr(start, end - start);
        start = end + 1;
        const size_t tab1 = line.find('\t');
        // Without a first tab there is no second to look for. A third tab ends up in the name,
        // which TidyName then refuses.
        const size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
        std::string kind, credential, name, ignored;
        if (tab2 != std::string::npos) {
            kind = line.substr(0, tab1);
            credential = line.substr(tab1 + 1, tab2 - tab1 - 1);
            name = line.substr(tab2 + 1);
        }
        // A refused name gives nullopt, which equals no string, so this one comparison catches
        // both refused and untidy names.
        if (tab2 == std::string::npos || credential.empty() ||
            (kind != "password" && kind != "ssh" && kind != "web") ||
            TidyName(name, &ignored) != name) {
            *why = "line " + std::to_string(number) + " is damaged";
            return std::nullopt;
        }
        NameRecord* record = nullptr;
        for (auto& r : records) {
            if (NameKey(r.name) == NameKey(name)) record = &r;
        }
        if (record == nullptr) {
            records.push_back({name, std::nullopt, {}, 0, ""});
            record = &records.back();
        }
        if (kind == "password") {
            // The first password line of a name wins, as does the first spelling of the name; keys
            // add up.
            if (!record->password) record->password = credential;
        } else {
            record->keys.push_back({kind, credential});
        }
    }
    return records;
}

std::string HashPassword(const std::string& password) {
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.data(), password.size(),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        return "";
    }
    return hash;
}

// The hash string carries its own random salt, so hashing the password again and comparing strings
// would not match.
bool PasswordMatches(const std::string& hash, const std::string& password) {
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

// Unsalted, unlike a password's hash: the same secret must give the same text, since NameOf looks
// the name up by it.
std::string WebSecretKey(const std::string& secret) {
    unsigned char digest[crypto_generichash_BYTES];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(secret.data()),
                       secret.size(), nullptr, 0);
    char hex[2 * sizeof digest + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

}  // namespace quandrix::service
