#include "engine/TransferEngine.h"

#include <algorithm>

#include "config/Settings.h"
#include "config/TextLookup.h"
#include "engine/ChunkRecord.h"
#include "engine/Limits.h"
#include "platform/LocalTime.h"

namespace vesk::engine {

TransferEngine::TransferEngine(TransferJob& job, TransferObserver& observer, Checkpoint& checkpoint,
                               EngineEnvironment environment)
    : job_(job), observer_(observer), checkpoint_(checkpoint), environment_(std::move(environment)) {}

void TransferEngine::stampEventTime() { state_.eventTimeText = platform::formatTimeOfDay(environment_.now()); }

void TransferEngine::addRow(std::string_view key, std::string_view section, std::uint64_t sector, bool failure) {
    state_.currentSector = sector;
    state_.sectorText = std::to_string(sector);
    stampEventTime();
    observer_.onLogRow({state_.logRowCount, std::string(key), section, state_.sectorText, state_.eventTimeText});
    ++state_.logRowCount;
    if (failure) ++state_.failureRows;
}

void TransferEngine::showMessage(std::string_view key, std::string_view literal) {
    observer_.onMessage({std::string(key), config::kProductSection, std::string(literal)});
}

void TransferEngine::start() {
    job_.transferRunning = 1;
    stampEventTime();
    observer_.onLogRow({state_.logRowCount, "IDS_STARTED", config::kProductSection, "0", state_.eventTimeText});
    ++state_.logRowCount;
    if (job_.operationKind == OperationKind::Image)
        state_.imageHeaderWord = job_.compressImage == 1 ? kImageHeaderCompressed : kImageHeaderRaw;
}

RunOutcome TransferEngine::run() {
    observer_.onElapsedTimer(true);
    if (job_.operationKind == OperationKind::Image) {
        std::byte header[kImageHeaderBytes];
        storeLittleEndian32(header, state_.imageHeaderWord);
        if (!job_.destinationHandle->writeAt(0, header)) {
            showMessage({}, "Writing information to image fails");
            return RunOutcome::HeaderWriteFailed;
        }
    }
    if (job_.operationKind == OperationKind::Restore && job_.imageIsCompressed == 1) return restoreCompressed();
    return transferUnits();
}

void TransferEngine::updateProgress(std::uint64_t position) {
    if (job_.transferRunning == 0) {
        observer_.onProgress(0);
        return;
    }
    bool compressedRestore = job_.operationKind == OperationKind::Restore && job_.imageIsCompressed == 1;
    std::uint64_t denominator = compressedRestore ? job_.chunkCount : job_.totalSectors;
    if (denominator == 0) return;
    // The compressed restore reports the position after its last record: never above 1000.
    auto permille = static_cast<std::uint32_t>(std::min<std::uint64_t>(((position + 1) * 1000) / denominator, 1000));
    observer_.onProgress(permille);
    std::string text = "  " + std::to_string(permille / 10) + "%";
    if (text != state_.percentText) {
        state_.percentText = text;
        observer_.onPercentText(text);
    }
}

bool TransferEngine::flushDestination() {
    if (job_.destinationHandle->flush()) return true;
    addRow("IDS_FAIL_TO_WRITE", config::kProductSection, state_.currentSector, true);
    return false;
}

void TransferEngine::complete() {
    bool transferLoop = !(job_.operationKind == OperationKind::Restore && job_.imageIsCompressed == 1);
    if (transferLoop) {
        state_.currentSector = job_.totalSectors;
        job_.chunkBytes = job_.bytesPerSector;
        job_.tailSectors = job_.totalSectors;
    }
    // A completed run means the data is on the disk.
    flushDestination();
    observer_.onElapsedTimer(false);
    addRow("IDS_COMPLETED", config::kProductSection, state_.currentSector, false);
    job_.transferRunning = 0;
    state_.logRowCount = 0;
    if (transferLoop && state_.percentText != "100%") {
        state_.percentText = "100%";
        observer_.onPercentText(state_.percentText);
    }
    std::string_view key = job_.operationKind == OperationKind::Clone   ? "IDS_CLONECOMPLETE"
                           : job_.operationKind == OperationKind::Image ? "IDS_IMAGECOMPLETE"
                                                                        : "IDS_RESTORECOMPLETE";
    if (transferLoop) config::RecordCompletionDate(environment_.settingsFilePath, environment_.now());
    showMessage(key, {});
    job_.sourceHandle.reset();
    job_.destinationHandle.reset();
    observer_.onFinished();
}

}  // namespace vesk::engine
