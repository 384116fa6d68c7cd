#include "engine/ReadDomain.h"

#include <algorithm>

namespace vesk::engine {

ReadDomain ReadDomain::of(std::vector<DomainRange> ranges) {
    std::erase_if(ranges, [](const DomainRange& range) { return range.length == 0; });
    std::sort(ranges.begin(), ranges.end(), [](const DomainRange& a, const DomainRange& b) { return a.offset < b.offset; });
    ReadDomain domain;
    domain.limited_ = true;
    for (const DomainRange& range : ranges) {
        if (!domain.ranges_.empty() && range.offset <= domain.ranges_.back().end()) {
            DomainRange& last = domain.ranges_.back();
            last.length = std::max(last.end(), range.end()) - last.offset;
            continue;
        }
        domain.ranges_.push_back(range);
    }
    return domain;
}

bool ReadDomain::meets(std::uint64_t offset, std::uint64_t length) const {
    if (!limited_) return true;
    if (length == 0) return false;
    // The first range that ends past `offset` is the only one that can meet it first.
    auto after = std::upper_bound(ranges_.begin(), ranges_.end(), offset,
                                  [](std::uint64_t at, const DomainRange& range) { return at < range.end(); });
    return after != ranges_.end() && after->offset < offset + length;
}

std::uint64_t ReadDomain::unitsAlike(std::uint64_t offset, std::uint64_t unitBytes, std::uint64_t count) const {
    if (count == 0) return 0;
    const bool first = meets(offset, unitBytes);
    std::uint64_t alike = 1;
    while (alike < count && meets(offset + alike * unitBytes, unitBytes) == first) ++alike;
    return alike;
}

}  // namespace vesk::engine
