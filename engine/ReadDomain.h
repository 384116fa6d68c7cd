#pragma once

#include <cstdint>
#include <vector>

namespace vesk::engine {

struct DomainRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;

    std::uint64_t end() const { return offset + length; }
    bool operator==(const DomainRange&) const = default;
};

// The bytes of the source a run reads. A run without a domain (the default) reads everything;
// one with a domain reads only the units that meet a range of it. Whoever gives the domain
// vouches that the bytes outside it are not needed.
class ReadDomain {
public:
    ReadDomain() = default;
    // Sorted and joined here; empty ranges dropped. A domain of no ranges reads nothing.
    static ReadDomain of(std::vector<DomainRange> ranges);

    bool limited() const { return limited_; }
    const std::vector<DomainRange>& ranges() const { return ranges_; }
    // Whether [offset, offset + length) holds a byte of the domain; always for an unlimited one.
    bool meets(std::uint64_t offset, std::uint64_t length) const;
    // Of `count` units of `unitBytes` from `offset`, how many in a row from the first give the
    // first one's answer to meets(): at least 1 when count > 0.
    std::uint64_t unitsAlike(std::uint64_t offset, std::uint64_t unitBytes, std::uint64_t count) const;

private:
    std::vector<DomainRange> ranges_;
    bool limited_ = false;
};

}  // namespace vesk::engine
