/*
 * Builds and prints the --json event stream: jsonString turns text into a JSON string literal,
 * outcomeWord gives an outcome its end-object word, and JsonLines writes start, progress, row,
 * message and end objects. Every object goes out through printLine under the mutex, so lines from
 * different threads never interleave. noteOutcome stores the outcome and hash that end later
 * prints; until it is called, the end object reports "refused".
 */
#include "tools/cli/JsonLines.h"

#include <cstdio>

#include "platform/SystemText.h"

namespace vesk::cli {
namespace {

// The length of the UTF-8 sequence at `at`, or 0 when it is not a valid one.
std::size_t utf8Length(std::string_view text, std::size_t at) {
    // The lead byte sets the length: below 0x80 one byte, 110xxxxx two, 1110xxxx three, 11110xxx
    // four; a stray continuation byte or 0xF8 and above gives 0.
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    // A sequence that would run past the end of the text counts as invalid instead of being read
    // beyond it.
    if (length == 0 || at + length > text.size()) return 0;
    // Each byte after the lead must be a continuation byte, 10xxxxxx.
    for (std::size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return 0;
    return length;
}

}  // namespace

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else if (byte >= 0x80) {
            const std::size_t length = utf8Length(text, i);
            if (length == 0) {
                out += "\\ufffd";
                ++i;
                continue;
            }
            out.append(text.substr(i, length));
            i += length;
            continue;
        } else {
            out += c;
        }
        ++i;
    }
    return out + "\"";
}

std::string outcomeWord(engine::RunOutcome outcome) {
    switch (outcome) {
        case engine::RunOutcome::Completed: return "completed";
        case engine::RunOutcome::Stopped: return "stopped";
        case engine::RunOutcome::HeaderWriteFailed: return "header-write-failed";
        case engine::RunOutcome::Fat32Limit: return "fat32-limit";
        case engine::RunOutcome::ExtractFailed: return "image-damaged";
        case engine::RunOutcome::ImageIncomplete: return "image-write-failed";
        case engine::RunOutcome::FlushFailed: return "flush-failed";
        case engine::RunOutcome::DestinationFailed: return "destination-failed";
        case engine::RunOutcome::PastDiskEnd: return "past-disk-end";
        case engine::RunOutcome::OutOfResources: return "out-of-resources";
    }
    // Reached only by a value outside the listed enumerators.
    return "failed";
}

void JsonLines::printLine(const std::string& object) {
    std::lock_guard lock(mutex_);
    // Adding the newline before a single fputs and flushing at once keeps each object one whole
    // line on stdout, even through a pipe.
    std::fputs((object + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void JsonLines::start(std::string_view operation, std::string_view source, std::string_view destination) {
    printLine("{\"event\":\"start\",\"operation\":" + jsonString(operation) + ",\"source\":" + jsonString(source) +
         ",\"destination\":" + jsonString(destination) + "}");
}

void JsonLines::progress(const engine::ProgressReading& reading) {
    // The Ended phase prints nothing here; the end object reports the finish.
    if (reading.phase == engine::RunPhase::Ended) return;
    const char* phase = reading.phase == engine::RunPhase::Verifying ? "verifying" : "copying";
    printLine(std::string("{\"event\":\"progress\",\"phase\":\"") + phase + "\",\"bytes_done\":" +
         std::to_string(reading.bytesDone) + ",\"bytes_total\":" + std::to_string(reading.bytesToMove) + "}");
}

void JsonLines::row(std::string_view text, std::string_view sector, std::string_view time, int systemError) {
    std::string object = "{\"event\":\"row\",\"text\":" + jsonString(text) + ",\"sector\":" + jsonString(sector) +
                         ",\"time\":" + jsonString(time);
    // errno and its description appear only for a nonzero system error.
    if (systemError != 0)
        object += ",\"errno\":" + std::to_string(systemError) + ",\"reason\":" + jsonString(platform::describeError(systemError));
    printLine(object + "}");
}

void JsonLines::message(std::string_view text) {
    printLine("{\"event\":\"message\",\"text\":" + jsonString(text) + "}");
}

void JsonLines::noteOutcome(std::string outcome, std::string sha256) {
    // Locked because end may read these fields from another thread.
    std::lock_guard lock(mutex_);
    outcome_ = std::move(outcome);
    sha256_ = std::move(sha256);
}

void JsonLines::end(int exitStatus) {
    std::string object;
    {
        std::lock_guard lock(mutex_);
        // ended_ makes end print once: any later call returns without output.
        if (ended_) return;
        ended_ = true;
        object = "{\"event\":\"end\",\"outcome\":" + jsonString(outcome_) + ",\"exit_status\":" + std::to_string(exitStatus);
        // Only a run that computed the hash has one to give.
        if (!sha256_.empty()) object += ",\"sha256\":" + jsonString(sha256_);
        object += "}";
    }
    // The object is built under the lock but printed after it is released, since printLine takes
    // the same non-recursive mutex.
    printLine(object);
}

}  // namespace vesk::cli
