/*
 * Stores the local date of a given time in the settings file's backup section and reports whether
 * the write succeeded.
 */
#include "config/Settings.h"

#include "platform/LocalTime.h"
#include "platform/ProfileIni.h"

namespace vesk::config {

bool RecordCompletionDate(const std::string& settingsFilePath, std::time_t now) {
    return platform::writeProfileString(settingsFilePath, kBackupSection, kBackupDateKey,
                                        platform::formatCompactDate(now));
}

}  // namespace vesk::config
