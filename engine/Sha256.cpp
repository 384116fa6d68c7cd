/*
 * Wraps a libcrypto digest context set up for SHA-256. ok_ falls to false at the first failed call
 * and stays there, so any failure makes finishHex return empty.
 */
#include "engine/Sha256.h"

#include <openssl/evp.h>

namespace vesk::engine {

Sha256::Sha256() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
    ok_ = context_ != nullptr && EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() = default;

void Sha256::add(std::span<const std::byte> data) {
    ok_ = ok_ && EVP_DigestUpdate(context_.get(), data.data(), data.size()) == 1;
}

std::string Sha256::finishHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ok_ || EVP_DigestFinal_ex(context_.get(), digest, &length) != 1) return {};
    // Finishing uses up the context, so any later add or finishHex sees ok_ false.
    ok_ = false;
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // Two hex digits per byte, high nibble first.
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 15];
    }
    return hex;
}

}  // namespace vesk::engine
