// Signing and checking the league's files: Ed25519 through libsodium. Behind a small
// interface so that the league's rules can be driven in tests with any signer.
#pragma once

#include <string>
#include <string_view>

namespace quandrix::league {

struct KeyPair {
    std::string publicKey;  // hex
    std::string secretKey;  // hex
};

class Signer {
public:
    virtual ~Signer() = default;
    virtual KeyPair NewKeyPair() = 0;
    // The signature of bytes (hex). Throws Error when the secret key is not one.
    virtual std::string Sign(std::string_view bytes, std::string_view secretKey) = 0;
    // Whether signature is publicKey's of bytes; false for anything malformed.
    virtual bool Verify(std::string_view bytes, std::string_view signature,
                        std::string_view publicKey) = 0;
    // A short digest of bytes in hex (for file names that differ when contents differ).
    virtual std::string Digest(std::string_view bytes, size_t hexDigits) = 0;
};

// Ed25519 signatures and BLAKE2b digests of libsodium.
class SodiumSigner final : public Signer {
public:
    SodiumSigner();  // throws Error when libsodium cannot start
    KeyPair NewKeyPair() override;
    std::string Sign(std::string_view bytes, std::string_view secretKey) override;
    bool Verify(std::string_view bytes, std::string_view signature,
                std::string_view publicKey) override;
    std::string Digest(std::string_view bytes, size_t hexDigits) override;
};

}  // namespace quandrix::league
