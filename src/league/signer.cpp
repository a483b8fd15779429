/*
 * Makes and checks Ed25519 signatures and BLAKE2b digests with libsodium, keeping keys and
 * signatures as hex text outside and raw bytes inside. The constructor starts libsodium before the
 * other methods use it. ToHex and FromHex do the conversions; FromHex insists on an exact length,
 * which Sign answers with an Error and Verify with false.
 */
#include "league/signer.h"

#include <sodium.h>

#include <optional>
#include <vector>

#include "base/errors.h"

namespace quandrix::league {
namespace {

// sodium_bin2hex also writes a closing NUL, hence the extra byte, cut off afterwards: 32 bytes
// need room for 65 characters and give 64.
std::string ToHex(const unsigned char* bytes, size_t size) {
    std::string hex(size * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes, size);
    hex.resize(size * 2);
    return hex;
}

// The bytes of hex text of exactly `size` bytes; nothing otherwise.
std::optional<std::vector<unsigned char>> FromHex(std::string_view hex, size_t size) {
    if (hex.size() != size * 2) return std::nullopt;
    std::vector<unsigned char> bytes(size);
    size_t got = 0;
    // With no characters to ignore and no end pointer, a single non-hex character makes the call
    // fail.
    if (sodium_hex2bin(bytes.data(), size, hex.data(), hex.size(), nullptr, &got, nullptr) != 0 ||
        got != size) {
        return std::nullopt;
    }
    return bytes;
}

const unsigned char* Bytes(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

SodiumSigner::SodiumSigner() {
    // A repeated start returns 1, not a failure, so several signers can exist.
    if (sodium_init() < 0) throw Error(ErrorCode::DeviceUnavailable, "libsodium cannot start");
}

KeyPair SodiumSigner::NewKeyPair() {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    KeyPair pair{ToHex(pk, sizeof pk), ToHex(sk, sizeof sk)};
    sodium_memzero(sk, sizeof sk);
    return pair;
}

std::string SodiumSigner::Sign(std::string_view bytes, std::string_view secretKey) {
    auto sk = FromHex(secretKey, crypto_sign_SECRETKEYBYTES);
    if (!sk) throw Error(ErrorCode::BadFileName, "the league's secret key is damaged");
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, Bytes(bytes), bytes.size(), sk->data());
    sodium_memzero(sk->data(), sk->size());
    return ToHex(sig, sizeof sig);
}

bool SodiumSigner::Verify(std::string_view bytes, std::string_view signature,
                          std::string_view publicKey) {
    const auto sig = FromHex(signature, crypto_sign_BYTES);
    const auto pk = FromHex(publicKey, crypto_sign_PUBLICKEYBYTES);
    if (!sig || !pk) return false;
    return crypto_sign_verify_detached(sig->data(), Bytes(bytes), bytes.size(), pk->data()) == 0;
}

std::string SodiumSigner::Digest(std::string_view bytes, size_t hexDigits) {
    unsigned char out[32];
    crypto_generichash(out, sizeof out, Bytes(bytes), bytes.size(), nullptr, 0);
    // The full 32-byte hash is cut to its first digits, so asking for more than 64 still gives 64.
    return ToHex(out, sizeof out).substr(0, hexDigits);
}

}  // namespace quandrix::league
