/*
 * Turns the errno of a failed open into one translated sentence: codes with a plain explanation
 * pick a translation key, the rest use the system's own wording.
 */
#include "screens/file_problem.h"

#include <cerrno>
#include <cstring>

#include "app/core/one_line_text.h"
#include "screens/translated_text.h"

std::string unreadableFileText(const std::string& file, int error) {
    const char* key = nullptr;
    switch (error) {
        case ENOENT: key = "whyNoSuchFile"; break;
        case ELOOP: key = "whyLinkLoop"; break;
        case EACCES:
        case EPERM: key = "whyNotAllowed"; break;
        case ENAMETOOLONG: key = "whyNameTooLong"; break;
        case ENOTDIR: key = "whyFolderIsAFile"; break;
        case EISDIR: key = "whyIsAFolder"; break;
        default: break;
    }
    // EIO, for example, has no case above, so strerror's text fills whyOther.
    const std::string reason = key ? translatedText(key) : translatedText("whyOther", std::strerror(error));
    return translatedText("msgFileNotOpened", oneLineText(file), reason);
}
