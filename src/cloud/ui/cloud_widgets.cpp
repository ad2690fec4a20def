#include "cloud/ui/cloud_widgets.h"

#include "cloud/ui/cloud_data_view.h"
#include "cloud/ui/cloud_library_panel.h"
#include "cloud/ui/cloud_login_panel.h"
#include "cloud/ui/cloud_progress_panel.h"
#include "cloud/ui/cloud_properties_dialog.h"
#include "cloud/ui/cloud_save_dialog.h"
#include "ovu/widget_factory.h"

void registerCloudWidgetClasses() {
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
