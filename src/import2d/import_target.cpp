/*
 * Resets an import's outcome fields and screens its path before a reader runs. Importers clear
 * first, because a refusal is written into those same fields.
 */
#include "import2d/import_target.h"

#include <cstring>

#include "app/core/one_line_text.h"
#include "platform/fd_io.h"
#include "platform/log.h"

void clearImportOutcome(ImportTarget& target) {
    target.refusalKey.clear();
    target.refusalDetail.clear();
    target.refusalDetail2.clear();
    target.refusalFileError = 0;
    target.noticeKey.clear();
    target.noticeDetail.clear();
}

bool refuseUnopenableFile(ImportTarget& target, const std::string& path) {
    const int error = platform::unreadableFileError(path);
    if (error != 0) {
        logError("Import of %s refused: %s", path.c_str(), std::strerror(error));
        target.refusalKey = "msgFileNotOpened";
        target.refusalDetail = path;
        target.refusalFileError = error;
        return true;
    }
    // Reached only when the first check gave no error, so refusalFileError keeps the 0 set by
    // clearImportOutcome and no errno is reported.
    if (platform::isSpecialFile(path)) {
        logError("Import of %s refused: not a regular file", path.c_str());
        target.refusalKey = "msgNotAFile";
        target.refusalDetail = oneLineText(path);
        return true;
    }
    return false;
}
