// A run limited to a domain of the source (used space only), on recording in-memory disks. The
// risk: a unit outside the domain read after all, a clone that writes over the destination there,
// an image that shifts later units or holds the source's bytes where it should hold zeros, a unit
// that meets the domain by a single byte left out, and a verification that reads or compares
// what was never copied.

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/ImageReader.h"
#include "tests/engine/EngineHarness.h"

namespace vesk::test {
namespace {

using engine::DomainRange;
using engine::OperationKind;
using engine::ReadDomain;
using engine::RunOutcome;

TEST(ReadDomainTest, AUnitMeetsTheDomainByASingleByte) {
    const ReadDomain domain = ReadDomain::of({{300, 10}, {100, 1}, {305, 20}, {500, 0}});
    EXPECT_EQ(domain.ranges(), (std::vector<DomainRange>{{100, 1}, {300, 25}}));
    struct Case {
        std::uint64_t offset, length;
        bool meets;
    } cases[] = {
        {0, 100, false}, {0, 101, true}, {100, 1, true}, {101, 199, false},
        {324, 1, true}, {325, 1000, false}, {500, 10, false}, {99, 0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(domain.meets(c.offset, c.length), c.meets) << c.offset << "+" << c.length;
    // Units of 50 bytes from 0: [0,50) [50,100) outside, [100,150) inside, then outside to 300.
    EXPECT_EQ(domain.unitsAlike(0, 50, 10), 2u);
    EXPECT_EQ(domain.unitsAlike(100, 50, 10), 1u);
    EXPECT_EQ(domain.unitsAlike(150, 50, 10), 3u);
    EXPECT_TRUE(ReadDomain().meets(12345, 1));
    EXPECT_FALSE(ReadDomain::of({}).meets(0, UINT64_MAX));
}

// 25 units of 4 sectors and 2 single sectors. The domain meets unit 1 by one sector, unit 10 by a
// single byte, units 20 to 22 wholly, and the last tail sector.
const Geometry kDisk{102, 4, 512};
const std::vector<DomainRange> kUsed = {{5 * 512, 512}, {40 * 512 + 10, 1}, {80 * 512, 12 * 512}, {101 * 512, 512}};

bool sectorInDomain(std::uint64_t sector) {
    const std::uint64_t unitStart = sector < 100 ? sector / 4 * 4 : sector;
    const std::uint64_t unitSectors = sector < 100 ? 4 : 1;
    return ReadDomain::of(kUsed).meets(unitStart * 512, unitSectors * 512);
}

class UsedDomainRun {
public:
    UsedDomainRun() : source_(kDisk.bytes(), kDisk.bytesPerSector), destination_(kDisk.bytes(), kDisk.bytesPerSector), h_(kDisk) {
        source_.fillPattern(7);
        destination_.fillBytes(std::byte{0xEE});
    }

    RunOutcome run(OperationKind operation, bool compressed) {
        imagePath_ = h_.dir.file("disk.img");
        h_.choices.usedOnly = true;
        h_.choices.compress = compressed;
        h_.choices.verify = true;
        h_.choices.hash = true;
        if (operation == OperationKind::Clone)
            h_.prepare(operation, source_.handle(), destination_.handle());
        else
            h_.prepare(operation, source_.handle(), platform::createImageFile(imagePath_), imagePath_);
        // disks/ hands the planner the domain and its rows once the user has chosen used space only.
        h_.plan.usedDomain = ReadDomain::of(kUsed);
        h_.plan.usedDomainRows = {{"IDS_USED_SPACE_ROW", config::kProductSection, {}, {{"number", "1"}}}};
        engine::applyPlan(h_.plan, h_.choices, h_.job);
        h_.environment.openReadBack = [this, operation](const std::string& path) -> std::unique_ptr<platform::IoHandle> {
            if (operation == OperationKind::Clone) return destination_.handle();
            return platform::openUncachedForReading(path);
        };
        return h_.run();
    }

    // The data of the image made, unpacked.
    std::string imageData() const {
        auto opened = engine::ImageReader::open(imagePath_);
        EXPECT_TRUE(opened.reader) << opened.problem;
        if (!opened.reader) return {};
        std::string data(kDisk.bytes(), '\0');
        EXPECT_TRUE(opened.reader->readAt(0, {reinterpret_cast<std::byte*>(data.data()), data.size()}));
        return data;
    }

    EngineHarness& harness() { return h_; }
    MemoryDisk& source() { return source_; }
    MemoryDisk& destination() { return destination_; }

private:
    MemoryDisk source_;
    MemoryDisk destination_;
    EngineHarness h_;
    std::string imagePath_;
};

// No read of the source, in the copy or its verification, touches a unit outside the domain.
void expectOnlyDomainRead(const MemoryDisk& source) {
    for (const Transfer& read : source.reads())
        for (std::uint64_t sector = read.offset / 512; sector * 512 < read.offset + read.length; ++sector)
            EXPECT_TRUE(sectorInDomain(sector)) << "sector " << sector << " was read";
}

TEST(UsedDomainTest, ACloneWritesOnlyTheUnitsThatMeetTheDomain) {
    UsedDomainRun run;
    ASSERT_EQ(run.run(OperationKind::Clone, false), RunOutcome::Completed);
    const auto& summary = run.harness().engine->state().summary;
    EXPECT_EQ(summary.verify, engine::VerifyResult::Matches);
    // The destination keeps its own bytes where nothing was copied: no hash stands for the whole.
    EXPECT_EQ(summary.contentHash, "");
    for (std::uint64_t sector = 0; sector < kDisk.sectors; ++sector) {
        const std::string expected = sectorInDomain(sector) ? run.source().sectorBytes(sector) : std::string(512, '\xEE');
        EXPECT_EQ(run.destination().sectorBytes(sector), expected) << "sector " << sector;
    }
    expectOnlyDomainRead(run.source());
    const auto& rows = run.harness().observer.rows;
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0].key, "IDS_STARTED");
    EXPECT_EQ(rows[1].key, "IDS_USED_SPACE_ROW");
}

TEST(UsedDomainTest, AnImageHoldsZerosOutsideTheDomainAndEveryUnitInPlace) {
    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed" : "raw");
        UsedDomainRun run;
        ASSERT_EQ(run.run(OperationKind::Image, compressed), RunOutcome::Completed);
        const auto& summary = run.harness().engine->state().summary;
        EXPECT_EQ(summary.verify, engine::VerifyResult::Matches);
        const std::string data = run.imageData();
        ASSERT_EQ(data.size(), kDisk.bytes());
        std::string expected;
        for (std::uint64_t sector = 0; sector < kDisk.sectors; ++sector)
            expected += sectorInDomain(sector) ? run.source().sectorBytes(sector) : std::string(512, '\0');
        EXPECT_EQ(data == expected, true);
        // The hash is of the image's data, zeros and all: what `vesk-cli hash` gives for it.
        EXPECT_EQ(summary.contentHash.size(), 64u);
        expectOnlyDomainRead(run.source());
    }
}

}  // namespace
}  // namespace vesk::test
