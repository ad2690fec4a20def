#pragma once
// Registers the cloud panels' layout classes: "CloudLoginPanel", "CloudProgressPanel",
// "CloudLibraryPanel", "CloudDataView", "CloudPropertiesDialog" and "CloudSaveDialog".
void registerCloudWidgetClasses();
