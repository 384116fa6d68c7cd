#pragma once

#include "engine/ReadDomain.h"
#include "engine/VerifySides.h"

namespace vesk::engine {

// The data of a disk, or of a raw image after its header word, read back only where its units
// meet the run's domain. The units outside it are zeros in the block without a read, as they are
// in an image's records: what the copy left out is neither read nor found to differ.
class DomainStorageSide final : public Side {
public:
    DomainStorageSide(platform::IoHandle& handle, std::uint64_t base, const UnitGrid& grid, const ReadDomain& domain)
        : handle_(handle), base_(base), grid_(grid), domain_(domain) {}
    void read(Block& block, std::byte* buffer) override;

private:
    // Reads [begin, end) of the data into `into`, unit by unit where the whole cannot be read.
    void readRun(Block& block, std::uint64_t begin, std::uint64_t end, std::byte* into);

    platform::IoHandle& handle_;
    std::uint64_t base_;
    const UnitGrid& grid_;
    const ReadDomain& domain_;
};

}  // namespace vesk::engine
