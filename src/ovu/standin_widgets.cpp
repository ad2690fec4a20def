/*
 * Supplies simple label, image and floating overlay widgets, and maps class names to factories for
 * them. Names without a class of their own get a Named type, which acts like its base but clones
 * as itself. Labels keep the key beside the shown text, so the text can be looked up again on
 * retranslate; images ask the UIManager for their picture by file name whenever they measure or
 * draw.
 */
#include "ovu/standin_widgets.h"

#include <cstring>

#include "ovu/reader.h"
#include "ovu/ui_manager.h"
#include "ovu/ui_text.h"

namespace ovu::standin {

bool TextLabel::readProperties(OvuReader& r) {
    Widget::readProperties(r);
    std::string t;
    // When this returns false, the key and the text stay as they were.
    if (r.readString(t, "text")) setTextKey(t.c_str());
    return true;
}

void TextLabel::setTextKey(const char* key) {
    applyTextKey(key, key_, text_);
}

void TextLabel::retranslate() {
    // Passes a copy because setTextKey hands key_ itself to applyTextKey too; a pointer into key_
    // would not survive that string being rewritten.
    if (!key_.empty()) setTextKey(std::string(key_).c_str());
}

void TextLabel::measureContent() {
    Point2 s = uiTextRenderer().measure(text_);
    // An axis with another unit keeps the size it was given.
    if (widthUnit == UnitContent) width = s.x;
    if (heightUnit == UnitContent) height = s.y;
}

void TextLabel::drawContent() {
    uiTextRenderer().draw(text_, drawnX, drawnY, scaleAlpha(colour, effectiveOpacity));
}

bool Image::readProperties(OvuReader& r) {
    Widget::readProperties(r);
    r.readString(file, "file");
    return true;
}

void Image::measureContent() {
    UIManager* ui = UIManager::instance();
    auto t = ui ? ui->getImage(file) : nullptr;
    // Without a manager or an image the content size is 0, so a missing picture takes no room.
    if (widthUnit == UnitContent) width = t ? static_cast<float>(t->width) : 0;
    if (heightUnit == UnitContent) height = t ? static_cast<float>(t->height) : 0;
}

void Image::drawContent() {
    UIManager* ui = UIManager::instance();
    if (auto t = ui ? ui->getImage(file) : nullptr) t->draw(drawnX, drawnY);
}

std::shared_ptr<Widget> Overlay::clone() const {
    // The copy constructor also copies anchor_, so the copy starts out with the same anchor widget
    // as the original; the children are cloned in a separate step.
    auto o = std::make_shared<Overlay>(*this);
    cloneChildrenInto(*o);
    return o;
}

bool Overlay::readProperties(OvuReader& r) {
    Container::readProperties(r);
    r.readWidgetRef(anchor_, "anchor");
    return true;
}

namespace {
// Named classes that behave like their base until the widget library supplies them.
template <class Base, int N>
class Named : public Base {
public:
    std::shared_ptr<Widget> clone() const override {
        // Without this override the base's clone would build a plain Base and lose the Named type.
        auto c = std::make_shared<Named>(*this);
        // Decided at compile time, because a base such as TextLabel is no Container and has no
        // children to clone.
        if constexpr (std::is_base_of_v<Container, Base>) this->cloneChildrenInto(*c);
        return c;
    }
};
}  // namespace

std::unique_ptr<WidgetFactory> factoryFor(const char* name) {
    // A std::string must not be built from a null pointer, so null is replaced first.
    const std::string n = name ? name : "";
    if (n == "TextLabel") return std::make_unique<DefaultWidgetFactory<TextLabel>>();
    if (n == "Image") return std::make_unique<DefaultWidgetFactory<Image>>();
    if (n == "Overlay") return std::make_unique<DefaultWidgetFactory<Overlay>>();
    // Named does not use the number itself; it makes the types differ, so a dynamic_cast can tell
    // a TextButton from a TextField. Names that share a base and number, such as Slider and
    // ProgressBar, share one type.
    if (n == "TextButton") return std::make_unique<DefaultWidgetFactory<Named<TextLabel, 1>>>();
    if (n == "TextField") return std::make_unique<DefaultWidgetFactory<Named<TextLabel, 2>>>();
    if (n == "LinkTextButton") return std::make_unique<DefaultWidgetFactory<Named<TextLabel, 3>>>();
    if (n == "OkCancelButton") return std::make_unique<DefaultWidgetFactory<Named<TextLabel, 4>>>();
    if (n == "MultiStateButton") return std::make_unique<DefaultWidgetFactory<Named<TextLabel, 5>>>();
    if (n == "ImageArray") return std::make_unique<DefaultWidgetFactory<Named<Image, 6>>>();
    if (n == "MoreButton") return std::make_unique<DefaultWidgetFactory<Named<Image, 7>>>();
    if (n == "ImageButton") return std::make_unique<DefaultWidgetFactory<Named<Image, 8>>>();
    if (n == "SolidScrollbarChannel" || n == "Slider" || n == "ProgressBar")
        return std::make_unique<DefaultWidgetFactory<Named<Widget, 9>>>();
    for (const char* c : {"SolidScrollbar", "SelectionList", "DropDown", "NumberField", "Breadcrumbs",
                          "PagesContainer", "IpAddressField", "Dialog", "ListBox"})
        if (n == c) return std::make_unique<DefaultWidgetFactory<Named<Container, 10>>>();
    return nullptr;
}

}  // namespace ovu::standin
