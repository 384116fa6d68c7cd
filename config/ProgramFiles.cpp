/*
 * Decides from the layout on disk whether the program runs portable or installed, and where its
 * language folder and settings file live. programFilesFor looks only at the given place and the
 * Lang/ folders it finds. currentProgramFiles supplies this process's folder and environment, then
 * creates the settings folder of an installed program.
 */
#include "config/ProgramFiles.h"

#include "config/Settings.h"
#include "platform/Folders.h"
#include "platform/ProgramPaths.h"
#include "platform/SystemText.h"

namespace vesk::config {
namespace {

constexpr const char* kDataFolder = "share/vesk-plenmar";
constexpr const char* kSettingsFolder = "vesk-plenmar";

std::string parentOf(const std::string& folder) {
    const auto slash = folder.find_last_of('/');
    // A path with no slash, or whose only slash leads it, has the root as parent: both "bin" and
    // "/bin" give "/".
    if (slash == std::string::npos || slash == 0) return "/";
    return folder.substr(0, slash);
}

std::string joined(const std::string& folder, const std::string& name) {
    // Avoids a doubled slash at the root: joined("/", "x") gives "/x".
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The XDG base directory rule: a relative $XDG_CONFIG_HOME is to be ignored.
std::string userConfigHome(const ProgramPlace& place) {
    if (!place.configHome.empty() && place.configHome.front() == '/') return place.configHome;
    if (!place.home.empty() && place.home.front() == '/') return joined(place.home, ".config");
    return {};
}

}  // namespace

ProgramFiles programFilesFor(const ProgramPlace& place) {
    const std::string settingsName(kSettingsFileName);
    ProgramFiles portable{place.programDirectory, joined(place.programDirectory, settingsName), false};
    // An empty program folder, or a Lang/ beside the program, keeps everything beside the program.
    if (place.programDirectory.empty() || platform::isDirectory(joined(place.programDirectory, "Lang")))
        return portable;
    // For a program in /usr/bin, this is /usr/share/vesk-plenmar.
    const std::string dataFolder = joined(parentOf(place.programDirectory), kDataFolder);
    if (!platform::isDirectory(joined(dataFolder, "Lang"))) return portable;

    const std::string configHome = userConfigHome(place);
    // Without a home the settings cannot be kept; the data folder is not writable, so a language
    // chosen holds for the run.
    const std::string settingsFolder = configHome.empty() ? dataFolder : joined(configHome, kSettingsFolder);
    return {dataFolder, joined(settingsFolder, settingsName), true};
}

ProgramFiles currentProgramFiles() {
    ProgramFiles files = programFilesFor({platform::programDirectory(), platform::environmentValue("XDG_CONFIG_HOME"),
                                          platform::environmentValue("HOME")});
    if (files.installed) platform::createPrivateDirectories(platform::folderOf(files.settingsFilePath));
    return files;
}

}  // namespace vesk::config
