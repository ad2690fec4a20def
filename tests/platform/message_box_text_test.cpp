// The native message box's text and keys: a long message is broken into lines the box can show
// without growing past the screen, nothing of it lost; Return and Escape always have a button.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/message_box.h"

namespace {

// Independent of the wrapper: columns counted from the code point ranges that draw double width.
struct Glyph {
    std::string bytes;
    size_t columns;
};

std::vector<Glyph> wrapGlyphs() {
    return {{"a", 1},          {"Z", 1},          {".", 1},          {"/", 1},       {"\xC3\xBC", 1} /* ü */,
            {"\xE2\x82\xAC", 1} /* € */,          {"\xE3\x82\xAB", 2} /* カ */,      {"\xE6\x97\xA5", 2} /* 日 */,
            {"\xEA\xB0\x80", 2} /* 가 */,          {"\xF0\x9F\x98\x80", 1} /* emoji, narrow here */,
            {" ", 1},          {"\n", 0}};
}

size_t columnsOfLine(const std::string& line) {
    size_t cols = 0;
    for (size_t i = 0; i < line.size();) {
        bool found = false;
        for (const Glyph& g : wrapGlyphs())
            if (!g.bytes.empty() && line.compare(i, g.bytes.size(), g.bytes) == 0) {
                cols += g.columns;
                i += g.bytes.size();
                found = true;
                break;
            }
        if (!found) return SIZE_MAX;  // a character cut in two
    }
    return cols;
}

std::string withoutBlanks(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '\n') out += c;
    return out;
}

TEST(MessageBoxText, WrappedLinesFitTheirColumnsAndKeepEveryCharacter) {
    std::mt19937 rng(20261214);
    const auto glyphs = wrapGlyphs();
    for (int round = 0; round < 400; ++round) {
        const size_t columns = 4 + rng() % 70;
        std::string message;
        const size_t n = rng() % 400;
        // Some messages are one unbroken name; the others mix words, spaces and line ends.
        const bool oneWord = round % 4 == 0;
        for (size_t i = 0; i < n; ++i) {
            const Glyph& g = glyphs[rng() % (oneWord ? glyphs.size() - 2 : glyphs.size())];
            message += g.bytes;
        }
        SCOPED_TRACE("columns " + std::to_string(columns) + ", message " + message);
        const std::string wrapped = platform::wrapMessage(message, columns);
        EXPECT_EQ(withoutBlanks(wrapped), withoutBlanks(message));
        size_t start = 0;
        for (;;) {
            const size_t end = wrapped.find('\n', start);
            const std::string line = wrapped.substr(start, end == std::string::npos ? end : end - start);
            EXPECT_LE(columnsOfLine(line), columns) << "line \"" << line << "\"";
            if (end == std::string::npos) break;
            start = end + 1;
        }
        // A message that fits stays as it was.
        if (message.find('\n') == std::string::npos && columnsOfLine(message) <= columns &&
            message.find("  ") == std::string::npos && (message.empty() || (message.front() != ' ' && message.back() != ' ')))
            EXPECT_EQ(wrapped, message);
    }
}

TEST(MessageBoxText, ReturnAndEscapeButtons) {
    platform::MessageBoxRequest r;
    for (int i = 0; i < 3; ++i) r.buttons.push_back({i, "b" + std::to_string(i), false, false});
    EXPECT_EQ(platform::returnKeyButton(r), 0u);
    EXPECT_EQ(platform::escapeKeyButton(r), 2u);
    r.buttons[1].returnKeyDefault = true;
    r.buttons[0].escapeKeyDefault = true;
    EXPECT_EQ(platform::returnKeyButton(r), 1u);
    EXPECT_EQ(platform::escapeKeyButton(r), 0u);
}


TEST(MessageBoxText, AMessageTallerThanTheScreenKeepsItsStartAndEnd) {
    // A name of 4,400 characters wraps to about 75 lines; a box has room for maxLines of them.
    const std::string name = "/" + std::string(4400, 'd') + "/cube.stl";
    const std::string wrapped = platform::wrapMessage(name + " is not opened: its name is longer than the system allows.", 60);
    auto linesOf = [](const std::string& text) {
        std::vector<std::string> out;
        for (size_t start = 0;;) {
            const size_t end = text.find('\n', start);
            out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) return out;
            start = end + 1;
        }
    };
    const std::vector<std::string> all = linesOf(wrapped);
    ASSERT_GT(all.size(), 70u);
    for (const size_t maxLines : {size_t(3), size_t(4), size_t(20), all.size() - 1, all.size(), all.size() + 5}) {
        SCOPED_TRACE(maxLines);
        const std::vector<std::string> shown = linesOf(platform::elideMiddleLines(wrapped, maxLines));
        if (all.size() <= maxLines) {
            EXPECT_EQ(shown, all);
            continue;
        }
        ASSERT_EQ(shown.size(), maxLines);
        const size_t gap = std::find(shown.begin(), shown.end(), "...") - shown.begin();
        ASSERT_LT(gap, shown.size());
        // Every other line is one of the message's, in order: its first ones, then its last ones.
        for (size_t i = 0; i < gap; ++i) EXPECT_EQ(shown[i], all[i]);
        for (size_t i = gap + 1; i < shown.size(); ++i) EXPECT_EQ(shown[i], all[all.size() - (shown.size() - i)]);
        EXPECT_GE(gap, 1u);
        EXPECT_LT(gap + 1, shown.size());
    }
}

}  // namespace
