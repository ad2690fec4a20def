/*
 * Turns an errno into a sentence about a file: the number picks a translation key, whose text
 * becomes the reason inside the message. The other functions pass their errno there too.
 */
#include "ovu/file_problem.h"

#include <cerrno>
#include <cstring>

#include "app/core/one_line_text.h"
#include "ovu/translations.h"
#include "ovu/ui_manager.h"
#include "platform/fd_io.h"

std::string unreadableFileText(const ovu::Translations& texts, const std::string& file, int error) {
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
    // An errno outside the switch leaves key null and falls back to the system's own strerror
    // text, placed into a translated wrapper.
    const std::string reason = key ? texts.format1(key, std::string()) : texts.format1("whyOther", std::strerror(error));
    return texts.format2("msgFileNotOpened", oneLineText(file), reason);
}

std::string unreadableFileText(const std::string& file, int error) {
    if (ovu::UIManager* ui = ovu::UIManager::instance()) return unreadableFileText(ui->translations(), file, error);
    return unreadableFileText(ovu::Translations(), file, error);
}

std::string refusalText(const ovu::Translations& texts, const std::string& key, const std::string& detail,
                        const std::string& detail2, int fileError) {
    // With an errno, key and detail2 are ignored and detail is taken as the file name.
    if (fileError != 0) return unreadableFileText(texts, detail, fileError);
    return texts.format2(key, detail, detail2);
}

std::string unopenableFileText(const ovu::Translations& texts, const std::string& file) {
    if (const int error = platform::unreadableFileError(file)) return unreadableFileText(texts, file, error);
    // Reached only when the check above gave 0, so a missing file gets its errno reason and not
    // this message.
    if (platform::isSpecialFile(file)) return texts.format1("msgNotAFile", oneLineText(file));
    return std::string();
}
