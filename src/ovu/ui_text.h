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
// Not owned; null restores the default.
void setUiTextRenderer(UiTextRenderer* r);

}  // namespace ovu
