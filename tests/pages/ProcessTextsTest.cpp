// How the process page writes times and speeds.

#include <gtest/gtest.h>

#include "pages/ProcessTexts.h"

namespace vesk::test {
namespace {

using namespace vesk::pages;

// Builds the Texts for one language from its .ini file under the source tree's resources/Lang
// directory, so VESK_SOURCE_DIR must be defined when the tests are built.
config::Texts language(const char* name) {
    return config::Texts(std::string(VESK_SOURCE_DIR) + "/resources/Lang/" + name + ".ini");
}

// Elapsed time drops whole days and pads hours to two digits, so 25 hours shows as 01:00:00; time
// left keeps every hour unpadded, so the same 25 hours shows as 25:00:00.
TEST(ProcessTexts, ElapsedTimeShowsHoursWithinADayAndTimeLeftAllOfThem) {
    struct Case {
        std::uint64_t seconds;
        const char* elapsed;
        const char* left;
    } cases[] = {
        {0, "00:00:00", "0:00:00"},        {59, "00:00:59", "0:00:59"},     {3661, "01:01:01", "1:01:01"},
        {86399, "23:59:59", "23:59:59"}, {25 * 3600, "01:00:00", "25:00:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(elapsedText(c.seconds).toStdString(), c.elapsed);
        EXPECT_EQ(durationText(static_cast<double>(c.seconds)).toStdString(), c.left);
    }
    // 82.6 seconds rounds to 83, which is 1 minute 23 seconds.
    EXPECT_EQ(durationText(82.6).toStdString(), "0:01:23") << "rounded to the second";
    // A negative time left shows as zero.
    EXPECT_EQ(durationText(-3).toStdString(), "0:00:00");
}

// Speed is written in millions of bytes with one decimal, so 612.34e6 shows as 612.3. The empty
// rate gives an empty line, and with neither time left nor image share only the speed shows.
TEST(ProcessTexts, TheRateLineSaysSpeedAndTimeLeftOrTheShareOfTheImageRead) {
    struct Case {
        const char* language;
        RunRate rate;
        const char* shown;
    } cases[] = {
        {"English", {}, ""},
        {"English", {612.34e6, 83.0, std::nullopt}, "Speed: 612.3 MB/s    Time left: 0:01:23"},
        {"English", {612.34e6, std::nullopt, std::nullopt}, "Speed: 612.3 MB/s"},
        {"English", {12e6, std::nullopt, 45}, "Speed: 12.0 MB/s    Image read: 45%"},
        {"French", {612.34e6, 83.0, std::nullopt}, "Vitesse : 612.3 Mo/s    Temps restant : 0:01:23"},
        {"German", {12e6, std::nullopt, 45}, "Geschwindigkeit: 12.0 MB/s    Abbild gelesen: 45%"},
    };
    // The language name is streamed with each failure so the case can be told apart.
    for (const Case& c : cases) EXPECT_EQ(runRateText(c.rate, language(c.language)).toStdString(), c.shown) << c.language;
}

TEST(ProcessTexts, TheBarAndPercentageFollowTheBytesDoneNeverPastTheEnd) {
    // One binary terabyte, 2^40 bytes.
    constexpr std::uint64_t kTiB = std::uint64_t{1} << 40;
    struct Case {
        std::uint64_t done;
        std::uint64_t toMove;
        int permille;
        const char* percent;
    } cases[] = {
        {0, 512000, 0, "  0%"},
        {511, 512000, 0, "  0%"},
        {512, 512000, 1, "  0%"},
        {506879, 512000, 989, "  98%"},
        {511999, 512000, 999, "  99%"},  // not rounded up to a whole copy
        {512000, 512000, 1000, "  100%"},
        {600000, 512000, 1000, "  100%"},  // a compressed restore's last record reads past its mark
        {0, 0, 0, "  0%"},                  // nothing to move yet
        {16 * kTiB - 1, 16 * kTiB, 999, "  99%"},  // bytes times 1000 would overflow 64 bits
        {8 * kTiB, 16 * kTiB, 500, "  50%"},
    };
    for (const Case& c : cases) {
        const engine::ProgressReading reading{engine::RunPhase::Copying, c.done, c.toMove};
        // Permille truncates: 506879 of 512000 is 989.998, so it gives 989 and the percentage 98.
        // Done past the amount to move stops at 1000, and nothing to move gives 0.
        EXPECT_EQ(progressPermille(reading), c.permille) << c.done << " of " << c.toMove;
        EXPECT_EQ(percentText(reading).toStdString(), c.percent) << c.done << " of " << c.toMove;
    }
}

}  // namespace
}  // namespace vesk::test
