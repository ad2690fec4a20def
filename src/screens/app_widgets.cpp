/*
 * Registers the widget libraries' and the application's own widget classes, then installs the
 * texture upload and the footprint renderer.
 */
#include "screens/app_widgets.h"

#include "ovu/widgets/drawers.h"
#include "ovu/widgets/notifications.h"
#include "ovu/widgets/progress_overlays.h"
#include "ovu/widgets/widget_library.h"
#include "ovu/widgets/windows.h"
#include "printing/gcode_preview.h"
#include "screens/toolbar_widgets.h"
#include "view/canvas.h"
#include "view/scene_draw.h"

void registerApplicationWidgets() {
    // The static's initialiser runs on the first call alone, and C++ makes concurrent callers wait
    // for it, so repeated calls register nothing twice.
    static const bool done = [] {
        ovu::installWidgetLibrary();
        printing::registerGCodePreviewWidgets();
        ovu::registerDrawerWidgets();
        ovu::registerWindowClasses();
        ovu::registerNotificationWidgets();
        ovu::registerProgressOverlays();
        registerViewWidgets();
        registerToolbarWidgets();
        installTextureUpload();
        installFootprintRenderer();
        return true;
    }();
    (void)done;
}
