/*
 * Implements the parts of reading that are the same for any layout source, on top of the virtual
 * typed reads a concrete reader supplies. Colours are resolved by name through the module's maps,
 * and widgets are built from a class, a template or both, then fill themselves in through this
 * same reader. The name map doubles as shared state: its "-" entry is the current widget, which
 * registering or setting a widget replaces.
 */
#include "ovu/reader.h"

#include <cstring>

#include "ovu/module.h"
#include "ovu/widget.h"
#include "ovu/widget_factory.h"

namespace ovu {
namespace {
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

bool OvuReader::readColour(uint32_t& colour, const char* colourKey, const char* alphaKey) {
    uint32_t alpha = colour >> 24;
    if (!alphaKey) {
        alpha = 255;
    } else {
        float a = 0;
        if (readFloat(a, alphaKey)) alpha = static_cast<uint32_t>(static_cast<int64_t>(a * 255.f)) & 0xFF;
    }
    colour = (colour & 0x00FFFFFFu) | (alpha << 24);
    std::string text;
    // With no colour text the call still succeeds, having changed only the alpha byte.
    if (!readString(text, colourKey)) return true;
    size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    std::string cur = text.substr(i);
    int steps = 0;
    while (cur.empty() || cur[0] != '#') {
        // Names chain through constants and theme values; a cycle gives up after a few steps.
        if (!maps_ || ++steps > kMaxColourNameSteps) return false;
        auto c = maps_->constants.find(cur);
        if (c != maps_->constants.end()) {
            cur = c->second;
            continue;
        }
        auto t = maps_->themeValues.find(cur);
        if (t == maps_->themeValues.end()) return false;
        cur = t->second;
    }
    uint64_t v = 0;
    bool overflow = false;
    // Parsing stops at the first non-hex character, and a value over 32 bits gives white.
    // "#FF8000" with alpha 255 yields red 255, green 128, blue 0, stored as 0xFF0080FF.
    for (size_t k = 1; k < cur.size(); ++k) {
        int d = hexDigit(cur[k]);
        if (d < 0) break;
        v = v * 16 + static_cast<uint64_t>(d);
        if (v > 0xFFFFFFFFull) overflow = true;
    }
    const uint32_t rgb = overflow ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
    const uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    // A colour text with alpha 0 comes out opaque.
    if (alpha == 0) alpha = 255;
    colour = r | (g << 8) | (b << 16) | (alpha << 24);
    return true;
}

bool OvuReader::readPixels(float& out, const char* key) {
    int32_t unit = UnitPx;
    if (!readDimension(out, unit, key)) return false;
    out = resolveDimension(out, unit, 0);
    return true;
}

void OvuReader::registerWidget(const std::shared_ptr<Widget>& w) {
    if (!maps_ || !w) return;
    if (!w->id.empty()) maps_->namedWidgets[w->id] = w;
    maps_->namedWidgets["-"] = w;
}

void OvuReader::setCurrentWidget(const std::shared_ptr<Widget>& w) {
    if (maps_) maps_->namedWidgets["-"] = w;
}

std::shared_ptr<Widget> OvuReader::currentWidget() {
    if (!maps_) return nullptr;
    // If no widget was set yet, this adds an empty entry and returns null.
    return maps_->namedWidgets["-"];
}

std::shared_ptr<Widget> OvuReader::createWidget(Widget* parent) {
    const char* cls = readClass();
    std::string className = cls ? cls : "";
    std::shared_ptr<Widget> tmpl = readTemplate();
    std::shared_ptr<Widget> w;
    if (!cls) {
        if (!tmpl) return nullptr;
        w = tmpl->cloneFromTemplate();
    } else {
        w = ovu::createWidget(className.c_str());
        if (!w) return nullptr;
        // With both a class and a template, the new widget takes the template's values before it
        // reads its own properties, so the node's values win.
        if (tmpl) tmpl->applyTemplateTo(w.get());
    }
    w->setParent(parent);
    w->readProperties(*this);
    if (tmpl) {
        if (w->templateSet()) w->templateSet()->normal = tmpl;
        w->readNamedOverrides(*this, true);
    }
    if (module_) {
        w->styleSerial = ++module_->serialCount;
        if (module_->collecting) module_->collected.push_back(w);
    }
    return w;
}

}  // namespace ovu
