#include "disks/ImageLocation.h"

#include "config/TextLookup.h"
#include "disks/Enumeration.h"
#include "engine/PlanInputs.h"
#include "platform/ProgramPaths.h"

namespace vesk::disks {
namespace {

std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

std::string normaliseImagePath(const std::string& chosenPath) {
    auto slash = chosenPath.rfind('/');
    std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string path = chosenPath;
    auto dot = path.rfind('.');
    if (dot != std::string::npos && dot >= nameStart) path.resize(dot);
    return path + ".img";
}

ImageLocation chooseImageLocation(const std::string& chosenPath, engine::TransferJob& job, const PageCallbacks& page) {
    ImageLocation location;
    location.folder = folderOf(chosenPath);
    location.imagePath = normaliseImagePath(chosenPath);
    job.imagePath = location.imagePath;
    job.destinationDetail = location.imagePath;

    // The folder is only looked at: the process's own folder stays where it was, so that the
    // volume holding the image can be unmounted once the run is over.
    const std::string folder = location.folder.empty() ? "/" : location.folder;
    if (!platform::isDirectory(folder)) {
        page.showMessage({{}, {}, "Destination location not found."});
        return location;
    }
    location.chosen = true;
    // Measured as vesk-cli measures it, on the image's own path.
    const auto target = engine::chooseImageTarget(location.imagePath);
    location.freeBytes = target ? target->freeBytes : 0;
    location.freeSpaceText = FormatSizeText(location.freeBytes);
    location.availableSpaceLabel = page.texts.get("IDS_AVAIL_SPACE") + location.freeSpaceText;
    job.destinationSizeText = location.freeSpaceText;

    // An image directly in / has no folder to check.
    if (!location.folder.empty()) {
        std::string parent = folderOf(location.folder);
        if (!platform::isDirectory(parent.empty() ? "/" : parent)) {
            page.showMessage({{}, {}, "Destination location not found."});
            location.startEnabled = false;
        }
    }
    return location;
}

}  // namespace vesk::disks
