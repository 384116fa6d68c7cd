/*
 * Supplies the version fixed at build time and the text that --version prints around it.
 */
#include "config/ProgramVersion.h"

namespace vesk::config {

const char* programVersion() { return VESK_PROGRAM_VERSION; }

std::string versionText(std::string_view program) {
    return std::string(program) + " " + programVersion() +
           "\nLicence GPL-3.0-or-later: this is free software, and comes with no warranty.\n";
}

}  // namespace vesk::config
