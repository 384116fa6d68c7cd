/*
 * Checks run from the path itself (a link, a folder, a writable parent, the file's kind) to its
 * relation with the run's other files and the destination disk, and the first failing check
 * returns a sentence that names the path and what it is.
 */
#include "tools/cli/OutputPaths.h"

#include <algorithm>

#include "engine/TransferEngine.h"
#include "platform/Folders.h"

namespace vesk::cli {

std::optional<std::string> outputPathProblem(const char* what, const std::string& path, const engine::JobPlan& plan,
                                             const platform::StorageProbe& destination) {
    using Kind = platform::StorageProbe::Kind;
    const std::string named = std::string("the ") + what + " " + path;
    // A symbolic link is refused before anything else is asked about the path.
    if (platform::isSymbolicLink(path)) return named + " is a symbolic link; give the path of a plain file";
    const platform::StorageProbe probe = platform::probeStorage(path);
    if (probe.kind == Kind::Directory) return named + " is a folder";
    if (!platform::isWritableFolder(platform::folderOf(path)))
        return "the folder of the " + std::string(what) + " " + path + " does not exist or cannot be written";
    // A missing path passes this check, since the file is to be created.
    if (probe.kind != Kind::Missing && probe.kind != Kind::RegularFile)
        return named + " is a device or a special file, not a plain file";

    struct Written {
        const char* role;
        std::string path;
    };
    std::vector<Written> used = {{"the source", plan.sourcePath}, {"the destination", plan.destinationPath}};
    if (!plan.imagePath.empty()) {
        used.push_back({"the image", plan.imagePath});
        // The image's map path is derived by damageMapPathFor from the image path, so it is
        // guarded alongside the image.
        used.push_back({"the image's map", engine::TransferEngine::damageMapPathFor(plan.imagePath)});
    }
    const std::string resolved = platform::resolvedPath(path);
    for (const Written& other : used) {
        if (other.path.empty()) continue;
        const bool samePath = resolved == platform::resolvedPath(other.path);
        // A match of resolved paths catches another spelling of one file; the storage comparison,
        // made only for an existing path, catches the same storage reached under another name.
        if (samePath || (probe.exists() && engine::sameStorage(probe, platform::probeStorage(other.path))))
            return named + " is " + other.role + " of this run";
    }
    // A file system on the disk being overwritten would be overwritten with it.
    if (destination.kind == Kind::BlockDevice && destination.deviceNumber != 0 &&
        std::find(probe.storedOn.begin(), probe.storedOn.end(), destination.deviceNumber) != probe.storedOn.end())
        return named + " lies on the destination disk " + destination.path;
    return std::nullopt;
}

}  // namespace vesk::cli
