/*
 * Supplies the toolkit with widget factories by class name, a form builder and a picture loader.
 * installWidgetLibrary passes lookup and FormItem::buildForm on as callbacks instead of calling
 * them, so the toolkit decides when a factory or a form is made. installImageLoader stands apart
 * because it works on one given UIManager, while the other function takes none.
 */
#include "ovu/widgets/widget_library.h"

#include <cstring>

#include "ovu/ui_manager.h"
#include "ovu/widget_factory.h"
#include "ovu/widgets/breadcrumbs.h"
#include "ovu/widgets/composites.h"
#include "ovu/widgets/drop_down.h"
#include "ovu/widgets/form_item.h"
#include "ovu/widgets/image.h"
#include "ovu/widgets/image_array.h"
#include "ovu/widgets/message_box_window.h"
#include "ovu/widgets/pages.h"
#include "ovu/widgets/progress_bar.h"
#include "ovu/widgets/scroll_bar.h"
#include "ovu/widgets/selection_list.h"
#include "ovu/widgets/slider.h"
#include "ovu/widgets/text_field.h"
#include "ovu/widgets/image_button.h"
#include "ovu/widgets/list_box.h"
#include "ovu/widgets/more_button.h"
#include "ovu/widgets/number_field.h"
#include "ovu/widgets/overlay.h"
#include "ovu/widgets/text_button.h"
#include "ovu/widgets/default_tooltip.h"
#include "ovu/widgets/text_label.h"

namespace ovu {

namespace {
// Compares the name with the entries in turn, so a match is exact and case-sensitive: "TextLabel"
// finds a factory, "textlabel" falls through to the final null. A hit makes a new factory that the
// caller owns; nothing is cached here. A further built-in class needs its own line here and its
// header included above.
std::unique_ptr<WidgetFactory> lookup(const char* name) {
    // strcmp must not be given a null pointer, so a null name gets the same answer as an unknown
    // one.
    if (!name) return nullptr;
    if (!std::strcmp(name, "TextLabel")) return std::make_unique<DefaultWidgetFactory<TextLabel>>();
    if (!std::strcmp(name, "Image")) return std::make_unique<DefaultWidgetFactory<Image>>();
    if (!std::strcmp(name, "TextButton")) return std::make_unique<DefaultWidgetFactory<TextButton>>();
    if (!std::strcmp(name, "ImageButton")) return std::make_unique<DefaultWidgetFactory<ImageButton>>();
    if (!std::strcmp(name, "LinkTextButton")) return std::make_unique<DefaultWidgetFactory<LinkTextButton>>();
    if (!std::strcmp(name, "Overlay")) return std::make_unique<DefaultWidgetFactory<Overlay>>();
    if (!std::strcmp(name, "TextField")) return std::make_unique<DefaultWidgetFactory<TextField>>();
    if (!std::strcmp(name, "PagesContainer")) return std::make_unique<DefaultWidgetFactory<PagesContainer>>();
    if (!std::strcmp(name, "MultiStateButton")) return std::make_unique<DefaultWidgetFactory<MultiStateButton>>();
    if (!std::strcmp(name, "ProgressBar")) return std::make_unique<DefaultWidgetFactory<ProgressBar>>();
    if (!std::strcmp(name, "Breadcrumbs")) return std::make_unique<DefaultWidgetFactory<Breadcrumbs>>();
    if (!std::strcmp(name, "IpAddressField")) return std::make_unique<DefaultWidgetFactory<IpAddressField>>();
    if (!std::strcmp(name, "OkCancelButton")) return std::make_unique<DefaultWidgetFactory<OkCancelButton>>();
    if (!std::strcmp(name, "Dialog")) return std::make_unique<DefaultWidgetFactory<Dialog>>();
    if (!std::strcmp(name, "ListBox")) return std::make_unique<DefaultWidgetFactory<ListBox>>();
    if (!std::strcmp(name, "DropDown")) return std::make_unique<DefaultWidgetFactory<DropDown>>();
    if (!std::strcmp(name, "MoreButton")) return std::make_unique<DefaultWidgetFactory<MoreButton>>();
    if (!std::strcmp(name, "NumberField")) return std::make_unique<DefaultWidgetFactory<NumberField>>();
    if (!std::strcmp(name, "SolidScrollbar")) return std::make_unique<DefaultWidgetFactory<SolidScrollbar>>();
    // The whole string is compared, so this name cannot be taken for "SolidScrollbar" and the
    // order of the two tests does not matter.
    if (!std::strcmp(name, "SolidScrollbarChannel"))
        return std::make_unique<DefaultWidgetFactory<SolidScrollbarChannel>>();
    if (!std::strcmp(name, "SelectionList")) return std::make_unique<DefaultWidgetFactory<SelectionList>>();
    if (!std::strcmp(name, "Slider")) return std::make_unique<DefaultWidgetFactory<Slider>>();
    if (!std::strcmp(name, "ImageArray")) return std::make_unique<DefaultWidgetFactory<ImageArray>>();
    if (!std::strcmp(name, "DefaultToolTip")) return std::make_unique<DefaultWidgetFactory<DefaultToolTip>>();
    return nullptr;
}
}  // namespace

void installWidgetLibrary() {
    setBuiltinFactoryLookup(lookup);
    setFormBuilder(FormItem::buildForm);
    installDialogKeys();
    installMessageBoxFallback();
}

void installImageLoader(UIManager& ui) {
    // The lambda captures nothing, not even ui, so it holds no reference that could go stale.
    // Assigning it replaces a loader set earlier.
    ui.hooks().loadImage = [](const std::string& path) { return Image::loadTexture(path); };
}

}  // namespace ovu
