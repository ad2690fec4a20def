/*
 * Binds the names "PanelBar" and "PopOutIcon" to factories for the classes so named.
 */
#include "screens/toolbar_widgets.h"

#include "ovu/widget_factory.h"
#include "screens/panel_bar.h"
#include "screens/pop_out_icon.h"

void registerToolbarWidgets() {
    ovu::registerWidgetFactory<PanelBar>("PanelBar");
    ovu::registerWidgetFactory<PopOutIcon>("PopOutIcon");
}
