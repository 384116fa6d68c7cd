/*
 * Reads and edits INI text held as a list of lines. loadIni reads the whole file and parseIni
 * decodes it, remembering whether it was UTF-16LE and which newline it used; lookUp and
 * writeProfileString walk the lines for a section header and then a key line; storeIni encodes the
 * lines back in the same form and writes them through a temporary file renamed over the path.
 * Other lines keep their text, though all are written back with the one newline chosen.
 */
#include "platform/ProfileIni.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/FileHandle.h"

namespace vesk::platform {
namespace {

// The decoded lines plus what storeIni needs to write them back in the file's own encoding and
// newline.
struct IniText {
    std::vector<std::string> lines;
    bool utf16 = false;
    std::string newline = "\n";
};

// Strips only spaces, tabs, CR and LF at both ends.
std::string_view trim(std::string_view text) {
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    // Sizes must match first; then each byte is compared after std::tolower.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Encodes a code point in one to four UTF-8 bytes: below 0x80 one, below 0x800 two, below 0x10000
// three, else four.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Reads little-endian 16-bit units; an odd last byte is dropped. A high surrogate followed by a
// low one joins them: D800 then DC00 gives 0x10000 + 0 + 0 = 0x10000; an unpaired surrogate is
// written as its own value.
std::string utf16leToUtf8(std::string_view bytes) {
    std::string out;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t unit = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
            char32_t low = static_cast<unsigned char>(bytes[i + 2]) | (static_cast<unsigned char>(bytes[i + 3]) << 8);
            if (low >= 0xDC00 && low < 0xE000) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        appendUtf8(out, unit);
    }
    return out;
}

// Decodes one code point; malformed bytes count as one character each.
char32_t nextCodePoint(std::string_view text, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    // The lead byte gives the count of continuation bytes: 0xE2 has two, 0xC3 one, an ASCII byte
    // none.
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    // A sequence that would run past the end yields its lead byte alone and advances by one.
    if (extra > 0 && i + extra >= text.size()) {
        ++i;
        return lead;
    }
    char32_t cp = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
    for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
    i += 1 + extra;
    return cp;
}

// Code points from 0x10000 up become a surrogate pair: 0x10000 gives D800 then DC00, each unit
// written low byte first.
std::string utf8ToUtf16le(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = nextCodePoint(text, i);
        auto put = [&](char32_t unit) {
            out += static_cast<char>(unit & 0xFF);
            out += static_cast<char>((unit >> 8) & 0xFF);
        };
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(0xD800 + (cp >> 10));
            put(0xDC00 + (cp & 0x3FF));
        } else {
            put(cp);
        }
    }
    return out;
}

// Nothing when the file cannot be opened or a read fails; an interrupted read is retried.
std::optional<std::string> readWholeFile(const std::string& path) {
    FileHandle handle = FileHandle::open(path, O_RDONLY);
    if (!handle.valid()) return std::nullopt;
    std::string content;
    char chunk[8192];
    while (true) {
        ssize_t n = ::read(handle.fd(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        content.append(chunk, static_cast<std::size_t>(n));
    }
    return content;
}

// Splits the bytes of an INI file into lines, decoding UTF-16LE (with its byte-order mark) and
// dropping a UTF-8 byte-order mark.
IniText parseIni(std::string raw) {
    IniText ini;
    std::string text;
    // The FF FE mark selects UTF-16LE; the flag makes storeIni put the mark and the encoding back.
    if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF && static_cast<unsigned char>(raw[1]) == 0xFE) {
        ini.utf16 = true;
        text = utf16leToUtf8(std::string_view(raw).substr(2));
    } else if (raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        text = raw.substr(3);
    } else {
        text = std::move(raw);
    }
    // One CRLF anywhere makes every line written back end in CRLF.
    if (text.find("\r\n") != std::string::npos) ini.newline = "\r\n";
    std::size_t start = 0;
    // A final newline adds no empty line: a\nb\n gives two lines, while a\n\n gives a and one
    // empty line.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ini.lines.push_back(std::move(line));
        start = end + 1;
    }
    return ini;
}

std::optional<IniText> loadIni(const std::string& path) {
    auto raw = readWholeFile(path);
    if (!raw) return std::nullopt;
    return parseIni(std::move(*raw));
}

// The section name of a "[name]" line.
std::optional<std::string_view> sectionName(std::string_view line) {
    // Needs '[' first and a ']' somewhere; text after the first ']' is ignored, and [ a ] names a.
    std::string_view t = trim(line);
    if (t.size() < 2 || t.front() != '[') return std::nullopt;
    auto close = t.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return trim(t.substr(1, close - 1));
}

// The key of a "key=value" line.
std::optional<std::string_view> keyName(std::string_view line) {
    // The first '=' splits the line, so a=b=c has key a and value b=c; a line without '=' is no
    // key line.
    auto eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return trim(line.substr(0, eq));
}

std::string cleanValue(std::string_view value) {
    value = trim(value);
    // One pair of quotes goes only when both ends hold the same quote character: 'x' gives x,
    // while "x' stays as it is.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

std::string cutToCharacters(std::string value, std::size_t maxChars) {
    // Keeps at most maxChars - 1 code points, malformed bytes counting one each: maxChars 4 turns
    // abcdef into abc; 0 gives an empty string.
    if (maxChars == 0) return {};
    std::size_t allowed = maxChars - 1;
    std::size_t i = 0, count = 0;
    while (i < value.size() && count < allowed) {
        nextCodePoint(value, i);
        ++count;
    }
    if (i < value.size()) value.resize(i);
    return value;
}

bool storeIni(const std::string& path, const IniText& ini) {
    std::string text;
    for (const auto& line : ini.lines) {
        text += line;
        text += ini.newline;
    }
    std::string bytes = ini.utf16 ? std::string("\xFF\xFE", 2) + utf8ToUtf16le(text) : text;
    std::string temporary = path + ".new";
    auto writeTo = [&](const std::string& target) {
        FileHandle handle = FileHandle::open(target, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (!handle.valid()) return false;
        std::span<const std::byte> data(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size());
        return writeFully(handle.fd(), 0, data).ok() && ::fsync(handle.fd()) == 0;
    };
    if (writeTo(temporary)) {
        struct stat st {};
        // Gives the new file the mode of the file it replaces, so the rename does not change its
        // permissions.
        if (::stat(path.c_str(), &st) == 0) ::chmod(temporary.c_str(), st.st_mode & 07777);
        if (::rename(temporary.c_str(), path.c_str()) == 0) return true;
        ::unlink(temporary.c_str());
    }
    return writeTo(path);  // a folder we cannot create files in may still hold a writable file
}

// Only the first section whose name matches is searched, since the next header ends the scan; in
// it the first matching key wins. The default goes through the same cut to maxChars.
std::string lookUp(const std::optional<IniText>& ini, std::string_view section, std::string_view key,
                   std::string_view defaultValue, std::size_t maxChars) {
    std::string result(defaultValue);
    if (ini) {
        bool inSection = false;
        for (const auto& line : ini->lines) {
            if (auto name = sectionName(line)) {
                if (inSection) break;
                inSection = equalsNoCase(*name, section);
                continue;
            }
            if (!inSection) continue;
            auto name = keyName(line);
            if (name && equalsNoCase(*name, key)) {
                result = cleanValue(std::string_view(line).substr(line.find('=') + 1));
                break;
            }
        }
    }
    return cutToCharacters(std::move(result), maxChars);
}

}  // namespace

std::string readProfileString(const std::string& path, std::string_view section, std::string_view key,
                              std::string_view defaultValue, std::size_t maxChars) {
    return lookUp(loadIni(path), section, key, defaultValue, maxChars);
}

std::string readProfileStringFromText(std::string_view fileBytes, std::string_view section, std::string_view key,
                                      std::string_view defaultValue, std::size_t maxChars) {
    return lookUp(parseIni(std::string(fileBytes)), section, key, defaultValue, maxChars);
}

bool writeProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value) {
    // A missing or unreadable file starts an empty UTF-8 text with LF newlines.
    IniText ini = loadIni(path).value_or(IniText{});
    std::string entry = std::string(key) + "=" + std::string(value);
    std::optional<std::size_t> sectionLine;
    // Index of the section's last non-blank line, header included; a new key goes right after it.
    std::size_t lastContent = 0;
    for (std::size_t i = 0; i < ini.lines.size(); ++i) {
        const auto& line = ini.lines[i];
        if (auto name = sectionName(line)) {
            if (sectionLine) break;
            if (equalsNoCase(*name, section)) {
                sectionLine = i;
                lastContent = i;
            }
            continue;
        }
        if (!sectionLine) continue;
        if (!trim(line).empty()) lastContent = i;
        auto name = keyName(line);
        if (name && equalsNoCase(*name, key)) {
            // The whole line becomes key=value, so its spacing and quotes are not kept.
            ini.lines[i] = entry;
            return storeIni(path, ini);
        }
    }
    if (sectionLine) {
        // Header at 2, keys at 3 and 4, a blank line at 5, the next header at 6: lastContent is 4,
        // so the key lands at 5, before the blank line.
        ini.lines.insert(ini.lines.begin() + static_cast<std::ptrdiff_t>(lastContent + 1), entry);
    } else {
        // With no such section, it is appended at the end of the file with the key under it.
        ini.lines.push_back("[" + std::string(section) + "]");
        ini.lines.push_back(entry);
    }
    return storeIni(path, ini);
}

}  // namespace vesk::platform
