/*
 * Reads unsigned little-endian integers of up to eight bytes at a byte offset in a span; the
 * fixed-width helpers narrow readLe's result to their own type.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vesk::filesystems {

// On-disk fields of FAT, exFAT and swap are little-endian whatever the machine.
inline std::uint64_t readLe(std::span<const std::byte> bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    // Byte i fills bits 8i to 8i+7, so bytes 0x34 0x12 give 0x1234; the caller keeps at + width
    // within the span.
    for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t(std::to_integer<std::uint8_t>(bytes[at + i])) << (8 * i);
    return value;
}
inline std::uint16_t le16(std::span<const std::byte> bytes, std::size_t at) { return std::uint16_t(readLe(bytes, at, 2)); }
inline std::uint32_t le32(std::span<const std::byte> bytes, std::size_t at) { return std::uint32_t(readLe(bytes, at, 4)); }
inline std::uint64_t le64(std::span<const std::byte> bytes, std::size_t at) { return readLe(bytes, at, 8); }
inline std::uint8_t byteAt(std::span<const std::byte> bytes, std::size_t at) { return std::to_integer<std::uint8_t>(bytes[at]); }

}  // namespace vesk::filesystems
