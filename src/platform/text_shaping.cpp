/*
 * Turns a stretch of a UTF-32 text into glyphs placed from left to right, and answers caret, hit
 * and selection questions about the result. shapeLine first finds the paragraph around the line. A
 * paragraph without a character from the shaping ranges gets one glyph per character, while others
 * pass through FriBidi levels, visual runs, items of one face and script, and HarfBuzz. Both paths
 * fill the per-character edges that caretX, indexAt and spans read afterwards without touching a
 * font again. ShapingFonts keeps the HarfBuzz fonts and plain advances between calls, so one
 * object should serve many lines.
 */
#include "platform/text_shaping.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <fribidi.h>
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace platform {

namespace {

// Scripts that read right to left or join, the Indic and South-East Asian scripts that reorder,
// and the joiners and direction marks.
bool shapedCharacter(char32_t c) {
    // These ranges alone decide which path a paragraph takes. A script left out of them gets no
    // joining or reordering unless another character of its paragraph falls inside, so support for
    // a further script starts here.
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0x0900 && c <= 0x0DFF) || (c >= 0x0E00 && c <= 0x0FFF) ||
           (c >= 0x1000 && c <= 0x109F) || (c >= 0x1780 && c <= 0x17FF) || (c >= 0x200C && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || (c >= 0xFB1D && c <= 0xFDFF) ||
           (c >= 0xFE70 && c <= 0xFEFF) || (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

// Spaces, digits, most punctuation and combining marks have no script of their own. They must not
// split an item, or a mark would be shaped apart from its base letter.
bool weakScript(hb_script_t s) {
    return s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN;
}

// begin is below end in text order even when rtl is set; only the flag tells that the run is drawn
// from its last character to its first.
struct Run {
    int begin = 0, end = 0;  // indices into the text
    bool rtl = false;
};

}  // namespace

ShapingFonts::ShapingFonts(int32_t loadFlags) : loadFlags_(loadFlags) {}

// The map holds the fonts as void*, so nothing else releases them. Each one also holds a reference
// to its FreeType face, which is dropped here.
ShapingFonts::~ShapingFonts() {
    for (auto& [face, font] : fonts_) hb_font_destroy(static_cast<hb_font_t*>(font));
}

// The returned font stays owned by this object, so callers must not destroy it.
void* ShapingFonts::hbFont(void* face) {
    auto it = fonts_.find(face);
    if (it == fonts_.end()) {
        hb_font_t* f = hb_ft_font_create_referenced(static_cast<FT_Face>(face));
        hb_ft_font_set_load_flags(f, loadFlags_);
        it = fonts_.emplace(face, f).first;
    } else {
        // The face may have been set to another size since.
        hb_ft_font_changed(static_cast<hb_font_t*>(it->second));
    }
    return it->second;
}

// The horizontal scale is part of the key, so a face that switches between sizes keeps separate
// advances for each. Loading a glyph on a miss overwrites the face's glyph slot.
float ShapingFonts::advance(void* face, uint32_t glyph) {
    auto* f = static_cast<FT_Face>(face);
    const uint64_t scale = f->size ? static_cast<uint64_t>(f->size->metrics.x_scale) : 0;
    const auto key = std::make_pair(face, (scale << 32) | glyph);
    if (auto it = advances_.find(key); it != advances_.end()) return it->second;
    // A glyph that fails to load is stored with advance 0, so the load isn't tried again at that
    // scale. FreeType gives 26.6 fixed point: 640 becomes 10 pixels.
    float a = 0;
    if (FT_Load_Glyph(f, glyph, loadFlags_) == 0) a = static_cast<float>(f->glyph->advance.x) / 64.f;
    advances_.emplace(key, a);
    return a;
}

bool needsShaping(const std::u32string& text) {
    return std::any_of(text.begin(), text.end(), shapedCharacter);
}

// Digits, spaces and punctuation are passed over, so "123" followed by a Hebrew word gives true.
// The search doesn't stop at a line feed.
bool readsRightToLeft(const std::u32string& text) {
    for (char32_t c : text) {
        const FriBidiCharType t = fribidi_get_bidi_type(c);
        if (FRIBIDI_IS_LETTER(t)) return FRIBIDI_IS_RTL(t);
    }
    return false;
}

ShapedLine shapeLine(const std::u32string& text, int first, int end, void* primaryFace, ShapingFonts& fonts,
                     const FaceChooser& faceFor) {
    ShapedLine line;
    const int size = static_cast<int>(text.size());
    // Out-of-range bounds are pulled into the text and an end before first gives an empty line, so
    // the subtractions below can't go negative.
    first = std::clamp(first, 0, size);
    end = std::clamp(end, first, size);
    line.first = first;
    line.end = end;
    const int n = end - first;
    line.left.assign(n, 0.f);
    line.right.assign(n, 0.f);
    line.rtl.assign(n, 0);
    if (!primaryFace || n == 0) return line;
    auto faceOf = [&](char32_t c) {
        void* f = faceFor ? faceFor(c) : nullptr;
        return f ? f : primaryFace;
    };

    // The paragraph holding the line: up to the line feeds around it.
    int pStart = first, pEnd = end;
    while (pStart > 0 && text[pStart - 1] != '\n') --pStart;
    while (pEnd < size && text[pEnd] != '\n') ++pEnd;
    const std::u32string paragraph = text.substr(pStart, pEnd - pStart);

    // The test covers the paragraph rather than the line, because a purely Latin line may still be
    // ordered by right-to-left text elsewhere in its paragraph.
    if (!needsShaping(paragraph)) {
        float x = 0;
        for (int i = first; i < end; ++i) {
            void* face = faceOf(text[i]);
            ShapedGlyph g;
            g.face = face;
            g.glyph = FT_Get_Char_Index(static_cast<FT_Face>(face), text[i]);
            g.cluster = i;
            g.x = x;
            g.advance = fonts.advance(face, g.glyph);
            line.left[i - first] = x;
            x += g.advance;
            line.right[i - first] = x;
            line.glyphs.push_back(g);
        }
        line.width = x;
        return line;
    }

    // Levels of the paragraph; the line's characters in visual order.
    const int pn = static_cast<int>(paragraph.size());
    std::vector<FriBidiCharType> types(pn);
    std::vector<FriBidiBracketType> brackets(pn);
    std::vector<FriBidiLevel> levels(pn, 0);
    // The map starts as the identity and only the line's stretch is permuted, so its entries are
    // paragraph indices: map[v] is the character shown at visual place v.
    std::vector<FriBidiStrIndex> map(pn);
    std::iota(map.begin(), map.end(), 0);
    const auto* chars = reinterpret_cast<const FriBidiChar*>(paragraph.data());
    fribidi_get_bidi_types(chars, pn, types.data());
    fribidi_get_bracket_types(chars, pn, types.data(), brackets.data());
    FriBidiParType base = FRIBIDI_PAR_ON;
    // A result of 0 means failure. The levels are then all 0 and the map is still the identity, so
    // the line is laid out in text order.
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), pn, &base, levels.data()) == 0) {
        base = FRIBIDI_PAR_LTR;
        std::fill(levels.begin(), levels.end(), 0);
    } else {
        (void)!fribidi_reorder_line(0, types.data(), n, first - pStart, base, levels.data(), nullptr, map.data());
    }
    line.rightToLeft = FRIBIDI_IS_RTL(base);

    // Runs: visually adjacent characters of one level that are adjacent in the text too.
    std::vector<Run> runs;
    // An odd level reads right to left, so its indices fall as v rises. Visual entries 4, 3, 2 at
    // level 1 become the run [2, 5) with rtl set, shifted by pStart.
    for (int v = first - pStart; v < end - pStart;) {
        const int start = map[v];
        const FriBidiLevel level = levels[start];
        const bool rtl = (level & 1) != 0;
        int last = start, w = v + 1;
        while (w < end - pStart && levels[map[w]] == level && map[w] == last + (rtl ? -1 : 1)) last = map[w++];
        runs.push_back({pStart + std::min(start, last), pStart + std::max(start, last) + 1, rtl});
        v = w;
    }

    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    hb_buffer_t* buffer = hb_buffer_create();
    float x = 0;
    for (const Run& run : runs) {
        // Items of one face and one script; marks and neutrals go with the script before them.
        struct Item {
            int begin, end;
            void* face;
            hb_script_t script;
        };
        std::vector<Item> items;
        for (int i = run.begin; i < run.end; ++i) {
            void* face = faceOf(text[i]);
            hb_script_t script = hb_unicode_script(unicode, text[i]);
            // A weak character takes the script of the item before it, even when a change of face
            // makes it start a new item.
            if (!items.empty() && weakScript(script)) script = items.back().script;
            if (!items.empty() && items.back().face == face &&
                (items.back().script == script || weakScript(items.back().script))) {
                // An item that began with weak characters takes the first real script it meets: an
                // opening bracket before Hebrew letters in the same face joins their item.
                if (weakScript(items.back().script)) items.back().script = script;
                items.back().end = i + 1;
            } else {
                items.push_back({i, i + 1, face, script});
            }
        }
        // Items were gathered in text order, but the pen moves from left to right, so in a
        // right-to-left run the last item is drawn first.
        if (run.rtl) std::reverse(items.begin(), items.end());
        for (const Item& item : items) {
            // Clearing also resets direction, script and language, which is why all three are set
            // again for each item.
            hb_buffer_clear_contents(buffer);
            // The whole paragraph is passed with the item as a window into it. HarfBuzz sees the
            // neighbours, so Arabic letters join correctly across item edges, and its cluster
            // values count from the paragraph's start.
            hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(paragraph.data()), pn, item.begin - pStart,
                                item.end - item.begin);
            hb_buffer_set_direction(buffer, run.rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
            hb_buffer_set_script(buffer, weakScript(item.script) ? HB_SCRIPT_LATIN : item.script);
            hb_buffer_set_language(buffer, hb_language_get_default());
            hb_shape(static_cast<hb_font_t*>(fonts.hbFont(item.face)), buffer, nullptr, 0);
            unsigned count = 0;
            const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
            const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
            // Each cluster's extent, shared evenly by its characters in their reading direction.
            std::vector<int> starts;
            // Right-to-left output has falling clusters, and several glyphs may share one. Sorted
            // and unique starts let each cluster end where the next begins.
            for (unsigned k = 0; k < count; ++k) starts.push_back(pStart + static_cast<int>(info[k].cluster));
            std::sort(starts.begin(), starts.end());
            starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
            std::vector<float> lo(starts.size(), 1e30f), hi(starts.size(), -1e30f);
            for (unsigned k = 0; k < count; ++k) {
                ShapedGlyph g;
                g.face = item.face;
                g.glyph = info[k].codepoint;
                g.cluster = pStart + static_cast<int>(info[k].cluster);
                g.x = x;
                g.advance = static_cast<float>(pos[k].x_advance) / 64.f;
                g.xOffset = static_cast<float>(pos[k].x_offset) / 64.f;
                g.yOffset = static_cast<float>(pos[k].y_offset) / 64.f;
                const size_t c = static_cast<size_t>(std::lower_bound(starts.begin(), starts.end(), g.cluster) - starts.begin());
                lo[c] = std::min(lo[c], x);
                hi[c] = std::max(hi[c], x + g.advance);
                x += g.advance;
                line.glyphs.push_back(g);
            }
            for (size_t c = 0; c < starts.size(); ++c) {
                const int from = std::max(starts[c], first);
                // The last cluster ends with its item. A ligature of characters 3 and 4 drawn from
                // x 10 to 22 has a step of 6; right to left, character 3 gets [16, 22) and
                // character 4 gets [10, 16).
                const int to = std::min(c + 1 < starts.size() ? starts[c + 1] : item.end, end);
                if (to <= from || lo[c] > hi[c]) continue;
                const float step = (hi[c] - lo[c]) / static_cast<float>(to - from);
                for (int i = from; i < to; ++i) {
                    const int k = run.rtl ? to - 1 - i + from : i;
                    const float l = lo[c] + step * static_cast<float>(k - from);
                    line.left[i - first] = l;
                    line.right[i - first] = l + step;
                    line.rtl[i - first] = run.rtl;
                }
            }
        }
    }
    hb_buffer_destroy(buffer);
    line.width = x;
    return line;
}

// The leading edge is the right one for a right-to-left character. An index outside the line is
// clamped, and an empty line gives 0.
float ShapedLine::caretX(int index) const {
    const int n = end - first;
    if (n == 0) return 0.f;
    index = std::clamp(index, first, end);
    if (index < end) return rtl[index - first] ? right[index - first] : left[index - first];
    return rtl[n - 1] ? left[n - 1] : right[n - 1];
}

// Caret positions needn't rise with the index when directions mix, so every one is tried. On a tie
// the lower index wins.
int ShapedLine::indexAt(float x) const {
    int best = first;
    float bestDistance = std::abs(caretX(first) - x);
    for (int i = first + 1; i <= end; ++i) {
        const float d = std::abs(caretX(i) - x);
        if (d < bestDistance) best = i, bestDistance = d;
    }
    return best;
}

// A range contiguous in the text can be split on screen when directions mix, hence several spans.
// Gaps of up to half a pixel are closed: [0, 10) and [10.3, 20) become [0, 20).
std::vector<std::pair<float, float>> ShapedLine::spans(int from, int to) const {
    std::vector<std::pair<float, float>> out;
    for (int i = std::max(from, first); i < std::min(to, end); ++i) out.emplace_back(left[i - first], right[i - first]);
    std::sort(out.begin(), out.end());
    std::vector<std::pair<float, float>> merged;
    for (const auto& s : out) {
        if (!merged.empty() && s.first <= merged.back().second + 0.5f)
            merged.back().second = std::max(merged.back().second, s.second);
        else
            merged.push_back(s);
    }
    return merged;
}

}  // namespace platform
