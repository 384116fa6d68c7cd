#pragma once

#include <string>

namespace vesk::config {

// Where the program reads its language files and keeps its settings file.
struct ProgramFiles {
    std::string languageHome;  // the folder that holds Lang/
    std::string settingsFilePath;
    bool installed = false;  // a system installation: the settings are the user's own
};

// What the choice rests on, as the system states it.
struct ProgramPlace {
    std::string programDirectory;  // folder of the running program file
    std::string configHome;        // $XDG_CONFIG_HOME
    std::string home;              // $HOME
};

// The program is installed when it has no Lang/ beside it and <prefix>/share/vesk-plenmar/Lang
// exists above its <prefix>/bin: then its languages are there and its settings file is
// <configHome>/vesk-plenmar/Settings.INI (configHome: $XDG_CONFIG_HOME when it is absolute, else
// $HOME/.config). Everything else is portable (a build folder, the private folder of
// `cmake --install`): Lang/ and the settings file beside the program, as they always were.
// Only the layout on disk decides, so the same build serves both and a package can be made from it.
ProgramFiles programFilesFor(const ProgramPlace& place);

// programFilesFor() of this process; creates the user's settings folder of an installed program
// (a failure there only means that a language chosen holds for the run).
ProgramFiles currentProgramFiles();

}  // namespace vesk::config
