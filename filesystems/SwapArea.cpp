/*
 * Finds which bytes of a Linux swap area matter: only its header page, located by looking for a
 * swap signature in the last 10 bytes of each likely page size. Without a signature the whole
 * volume counts as used, and every queried offset is reported as header.
 */
#include "filesystems/SwapArea.h"

#include <cstring>

namespace vesk::filesystems {
namespace {

// The header page ends in its signature; its size is the page size of the system that made it.
std::uint64_t headerPageBytes(const Volume& volume) {
    // Sizes are tried smallest first, so the first one whose last 10 bytes hold either signature
    // wins; for 8192 the read is at 8182.
    for (std::uint64_t page : {4096u, 8192u, 16384u, 65536u}) {
        std::byte signature[10];
        if (page <= volume.size && volume.read(page - 10, signature) &&
            (std::memcmp(signature, "SWAPSPACE2", 10) == 0 || std::memcmp(signature, "SWAP-SPACE", 10) == 0))
            return page;
    }
    return 0;
}

}  // namespace

UsedSpace swapUsedSpace(const Volume& volume) {
    const std::uint64_t page = headerPageBytes(volume);
    if (page == 0) return UsedSpace::whole("its swap signature cannot be found");
    return {std::vector<ByteRange>{{0, page}}, {}};
}

ByteOwners swapOwners(const Volume& volume, const std::vector<std::uint64_t>& offsets) {
    const std::uint64_t page = headerPageBytes(volume);
    ByteOwners answers;
    for (std::uint64_t offset : offsets)
        answers.push_back(offset < page || page == 0 ? ByteOwner{ByteOwner::Kind::Metadata, "swap header"}
                                                     : ByteOwner{ByteOwner::Kind::Free, "swap space"});
    return answers;
}

}  // namespace vesk::filesystems
