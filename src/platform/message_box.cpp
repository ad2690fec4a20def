/*
 * Lays out message-box text within a width and a number of lines, and keeps the process-wide
 * choice of provider. wrapMessage reads UTF-8 through codePointAt and measures it with columnsOf;
 * elideMiddleLines then works on whole lines of such text. The provider pointer is atomic and not
 * owned, so a provider has to outlive its use. The console provider answers through
 * escapeKeyButton without waiting for input.
 */
#include "platform/message_box.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

namespace platform {
namespace {
std::atomic<MessageBoxProvider*> g_provider{nullptr};

// Code point of the UTF-8 character at i (its bytes counted into len); a stray byte stands alone.
uint32_t codePointAt(const std::string& s, size_t i, size_t& len) {
    const auto b = static_cast<unsigned char>(s[i]);
    len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (i + len > s.size()) len = 1;
    // The mask keeps the payload bits of the lead byte: five, four or three for lengths 2, 3 and
    // 4. E4 B8 AD gives 4, then 0x138, then 0x4E2D.
    uint32_t cp = len == 1 ? b : b & (0x3F >> (len - 1));
    for (size_t k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        // A broken sequence uses up its lead byte alone, so the next byte is read afresh and no
        // text is skipped.
        if ((c & 0xC0) != 0x80) {
            len = 1;
            return b;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    return cp;
}

size_t columnsOf(uint32_t cp) {
    // Ranges of double-width East Asian characters; everything else counts as one column,
    // combining marks included.
    const bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                      (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                      (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                      (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
    return wide ? 2 : 1;
}
}  // namespace

size_t returnKeyButton(const MessageBoxRequest& request) {
    for (size_t i = 0; i < request.buttons.size(); ++i)
        if (request.buttons[i].returnKeyDefault) return i;
    // With no buttons this is 0 as well, which is no valid index, so callers check for an empty
    // list before using it.
    return 0;
}

size_t escapeKeyButton(const MessageBoxRequest& request) {
    for (size_t i = 0; i < request.buttons.size(); ++i)
        if (request.buttons[i].escapeKeyDefault) return i;
    return request.buttons.empty() ? 0 : request.buttons.size() - 1;
}

std::string wrapMessage(const std::string& message, size_t columns) {
    if (columns == 0) return message;
    std::string out, line, word;
    // Widths are counted in columns, apart from the byte lengths of the strings.
    size_t lineCols = 0, wordCols = 0;
    auto endLine = [&] {
        out += line;
        out += '\n';
        line.clear();
        lineCols = 0;
    };
    auto placeWord = [&] {
        // An empty word adds nothing, so runs of spaces shrink to one and leading spaces vanish,
        // while newlines in the message are kept.
        if (word.empty()) return;
        // The 1 is the joining space: at 10 columns, "hello" and "world" need 11 and go on
        // separate lines.
        if (lineCols > 0 && lineCols + 1 + wordCols > columns) endLine();
        if (lineCols > 0) {
            line += ' ';
            ++lineCols;
        }
        line += word;
        lineCols += wordCols;
        word.clear();
        wordCols = 0;
    };
    for (size_t i = 0; i < message.size();) {
        size_t len = 1;
        const uint32_t cp = codePointAt(message, i, len);
        if (cp == '\n') {
            placeWord();
            endLine();
        } else if (cp == ' ') {
            placeWord();
        } else {
            const size_t w = columnsOf(cp);
            // A word longer than a line is broken where it reaches the line's end.
            if (wordCols + w > columns || (wordCols == 0 && lineCols > 0 && lineCols + 1 + w > columns)) {
                // The pending line goes out first, then the full piece of the word on a line of
                // its own: at 4 columns "ab cdefgh" becomes "ab", "cdef", "gh".
                if (lineCols > 0) endLine();
                // Without this check a character wider than the whole line would put out a blank
                // line before itself.
                if (!word.empty()) {
                    line = word;
                    lineCols = wordCols;
                    word.clear();
                    wordCols = 0;
                    endLine();
                }
            }
            word.append(message, i, len);
            wordCols += w;
        }
        i += len;
    }
    placeWord();
    out += line;
    return out;
}

std::string elideMiddleLines(const std::string& wrapped, size_t maxLines) {
    std::vector<std::string> lines;
    for (size_t start = 0;;) {
        const size_t end = wrapped.find('\n', start);
        lines.push_back(wrapped.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (lines.size() <= maxLines || maxLines < 3) return wrapped;
    // One line is kept for the dots, and the head gets the odd one: a maximum of 6 gives 3 head
    // lines, the dots and 2 tail lines.
    const size_t tail = (maxLines - 1) / 2, head = maxLines - 1 - tail;
    std::string out;
    for (size_t i = 0; i < head; ++i) out += lines[i] + '\n';
    out += "...";
    for (size_t i = lines.size() - tail; i < lines.size(); ++i) out += '\n' + lines[i];
    return out;
}

void setMessageBoxProvider(MessageBoxProvider* provider) { g_provider.store(provider); }

MessageBoxProvider* chosenMessageBoxProvider() { return g_provider.load(); }

namespace {
class ConsoleMessageBoxProvider : public MessageBoxProvider {
public:
    explicit ConsoleMessageBoxProvider(std::string tool) : tool_(std::move(tool)) {}
    int show(const MessageBoxRequest& request) override {
        std::fprintf(stderr, "%s: %s%s%s\n", tool_.c_str(), request.title.c_str(), request.title.empty() ? "" : ": ",
                     request.message.c_str());
        std::fflush(stderr);
        // The cancel answer; -1 when there is no button to press.
        return request.buttons.empty() ? -1 : request.buttons[escapeKeyButton(request)].id;
    }

private:
    std::string tool_;
};
}  // namespace

void useConsoleMessageBoxes(const char* tool) {
    // Static because the global pointer keeps referring to it. It is built on the first call, so a
    // later call with another tool name still prints the first.
    static ConsoleMessageBoxProvider console(tool ? tool : "");
    setMessageBoxProvider(&console);
}

}  // namespace platform
