/*
 * Registers the cloud widget classes and starts or stops a toolkit able to show them. The start
 * goes from video through the toolkit and its classes to the fonts; the stop detaches the fonts
 * and text renderer before the toolkit is shut down. The face and text renderer are owned here,
 * since the toolkit is given plain pointers to them.
 */
#include "kvq_build_paths.h"
#include "cloud/ui/cloud_widgets.h"

#include "cloud/ui/cloud_data_view.h"
#include "cloud/ui/cloud_library_panel.h"
#include "cloud/ui/cloud_login_panel.h"
#include "cloud/ui/cloud_progress_panel.h"
#include "cloud/ui/cloud_properties_dialog.h"
#include "cloud/ui/cloud_save_dialog.h"
#include "cloud/ui/cloud_thumbnail.h"
#include "ovu/font_catalogue.h"
#include "ovu/font_ftgl.h"
#include "ovu/ui_manager.h"
#include "ovu/font_toolkit.h"
#include "ovu/ui_text.h"
#include "ovu/ui_text_freetype.h"
#include "ovu/widget_factory.h"
#include "ovu/widgets/text_label.h"
#include "ovu/widgets/widget_library.h"
#include "ovu/widgets/windows.h"
#include "platform/gfx.h"
#include "platform/offscreen_canvas.h"
#include "platform/window.h"

#include <memory>

void registerCloudWidgetClasses() {
    // The initialiser of a static runs once, so later calls register nothing.
    static const bool done = [] {
        ovu::registerWidgetFactory<CloudLoginPanel>("CloudLoginPanel");
        ovu::registerWidgetFactory<CloudProgressPanel>("CloudProgressPanel");
        ovu::registerWidgetFactory<CloudLibraryPanel>("CloudLibraryPanel");
        ovu::registerWidgetFactory<CloudDataView>("CloudDataView");
        ovu::registerWidgetFactory<CloudPropertiesDialog>("CloudPropertiesDialog");
        ovu::registerWidgetFactory<CloudSaveDialog>("CloudSaveDialog");
        return true;
    }();
    (void)done;
}

namespace {
std::unique_ptr<ovu::FtglBufferFont>& uiFace() {
    static std::unique_ptr<ovu::FtglBufferFont> f;
    return f;
}
// The drawn menus' and tooltips' text.
std::unique_ptr<ovu::FreeTypeUiText>& uiText() {
    static std::unique_ptr<ovu::FreeTypeUiText> t;
    return t;
}
}  // namespace

bool startCloudToolkitOnDisplay() {
    if (!platform::startVideoOnX11()) return false;
    // SDL reads GL attributes when a window is created, so they are set before there is one.
    gfxSetGLAttributes(1, 0);
    setSharedGLContext(true);
    ovu::installWidgetLibrary();
    ovu::initToolkit(KVQ_RESOURCE_DIR);
    ovu::registerWindowClasses();
    registerCloudWidgetClasses();
    ovu::UIManager& ui = *ovu::UIManager::instance();
    ovu::installImageLoader(ui);
    ui.translations().setLanguageCode("en");
    std::string face = findSystemFont("DejaVu Sans", false, false).file;
    // The second face is tried only if the first is not found; with neither, no default label font
    // is set here.
    if (face.empty()) face = findSystemFont("Liberation Sans", false, false).file;
    if (!face.empty()) {
        uiFace() = std::make_unique<ovu::FtglBufferFont>(face.c_str());
        ovu::setDefaultLabelFont(uiFace().get());
    }
    ovu::installFontHooks(ui);
    uiText() = std::make_unique<ovu::FreeTypeUiText>();
    ovu::setUiTextRenderer(uiText().get());
    return true;
}

void stopCloudToolkit() {
    // Textures go first, while the toolkit is still up. Below, each plain pointer is cleared
    // before its object is destroyed, so the toolkit is not left with a dangling one.
    CloudThumbnail::deleteReleasedTextures();
    ovu::setUiTextRenderer(nullptr);
    uiText().reset();
    ovu::setDefaultLabelFont(nullptr);
    uiFace().reset();
    ovu::shutdownToolkit();
}
