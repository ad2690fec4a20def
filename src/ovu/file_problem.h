#pragma once
// The words for why a file the user named cannot be opened, from the system's errno: one text for
// every way a file is named (the command line, a hand-over, the open dialog, recent files, a drop,
// an import, the tools).
#include <string>

namespace ovu {
class Translations;
}

// "<file> is not opened: <reason>.", the file shown on one line, in the words of texts.
std::string unreadableFileText(const ovu::Translations& texts, const std::string& file, int error);
// The same in the toolkit's language; the keys themselves without a toolkit.
std::string unreadableFileText(const std::string& file, int error);

// Why a file named to be opened cannot be (gone, a folder, not allowed, a pipe or a device), in
// the words of texts; "" when it opens.
std::string unopenableFileText(const ovu::Translations& texts, const std::string& file);

// A refusal in the words of texts: a file that could not be opened (fileError the system's errno,
// detail the file) as every open says it, else the key with its "%1" and "%2".
std::string refusalText(const ovu::Translations& texts, const std::string& key, const std::string& detail,
                        const std::string& detail2, int fileError);
