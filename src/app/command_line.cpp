/*
 * Turns the argument list into a CommandLine in one left-to-right pass, where an option's value is
 * taken by moving the index on inside the switch. Later arguments overwrite earlier ones.
 * handOverText then passes the import hint and the document path to handOverTextFor.
 */
#include "app/command_line.h"

#include "app/instance_handover.h"

namespace {
bool equalsNoCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return i == a.size() && b[i] == '\0';
}
}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine cl;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.empty() || a[0] != '-') {
            cl.documentPath = a;
            continue;
        }
        // Only the letter after the dash counts, so -log works like -l; a lone dash gets a zero
        // byte and matches no option.
        const char option = a.size() > 1 ? a[1] : '\0';
        if (option == 'l') {
            cl.logToFile = true;
            continue;
        }
        const bool hasValue = i + 1 < args.size() && !(args[i + 1].size() > 0 && args[i + 1][0] == '-');
        if (!hasValue) continue;
        switch (option) {
            case 'd':
                cl.resourceFolder = args[++i];
                break;
            case 'i':
                cl.importHint = args[++i];
                cl.hasImportHint = true;
                break;
            case 'D':
                // The argument is consumed even when it is not autotest, so it cannot become the
                // document.
                if (equalsNoCase(args[++i], "autotest")) cl.autotest = true;
                break;
            default:
                break;  // the would-be value is examined on its own turn
        }
    }
    return cl;
}

std::string CommandLine::handOverText() const { return handOverTextFor(importHint, documentPath); }
