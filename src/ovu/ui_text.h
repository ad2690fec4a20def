#pragma once
// Text measuring and drawing used by the toolkit's own text widgets. The default draws
// nothing and measures zero until a font back end is installed.
#include <cstdint>
#include <string>

#include "ovu/widget.h"

namespace ovu {

class UiTextRenderer {
public:
    virtual ~UiTextRenderer() = default;
    virtual Point2 measure(const std::string& /*text*/) { return {}; }
    virtual void draw(const std::string& /*text*/, float /*x*/, float /*y*/, uint32_t /*colour*/) {}
};

UiTextRenderer& uiTextRenderer();

// The text-key rule of the toolkit's text widgets: a key with a translation is kept and its
// text shown; otherwise the key itself is shown and the stored key dropped; null clears both.
void applyTextKey(const char* key, std::string& storedKey, std::string& shown);
// Not owned; null restores the default.
void setUiTextRenderer(UiTextRenderer* r);

}  // namespace ovu
