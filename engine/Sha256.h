#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

struct evp_md_ctx_st;

namespace vesk::engine {

// SHA-256 through libcrypto, which uses the processor's SHA instructions where it has them.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(std::span<const std::byte> data);
    // The digest in lower-case hex; empty when libcrypto failed at any step.
    std::string finishHex();

private:
    std::unique_ptr<evp_md_ctx_st, void (*)(evp_md_ctx_st*)> context_;
    bool ok_ = false;
};

}  // namespace vesk::engine
