/*
 * Gives snap points their random ids and fills a text node's fields before handing it to the one
 * shared letter builder, which is skipped while none is set.
 */
#include "model/snap_point.h"

#include "model/random_id.h"

void SnapPoint::assignRandomId() { id = randomHexString(20); }

TextLetterBuilder& SceneText::letterBuilder() {
    static TextLetterBuilder builder;
    return builder;
}

void SceneText::build(std::string str, std::string fontName, std::string file, std::string fontPath, int32_t styleBits,
                      uint32_t colour) {
    text = std::move(str);
    font = std::move(fontName);
    fontFile = std::move(file);
    style = styleBits;
    if (TextLetterBuilder& b = letterBuilder()) b(*this, fontPath, colour, 1, style, 50.0f, 3.0f);
}
