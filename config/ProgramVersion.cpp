#include "config/ProgramVersion.h"

namespace vesk::config {

const char* programVersion() { return VESK_PROGRAM_VERSION; }

}  // namespace vesk::config
