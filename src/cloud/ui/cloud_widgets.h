#pragma once
// Registers the cloud panels' layout classes: "CloudLoginPanel", "CloudProgressPanel",
// "CloudLibraryPanel", "CloudDataView", "CloudPropertiesDialog" and "CloudSaveDialog".
void registerCloudWidgetClasses();

// For the cloud tools and benchmarks: SDL video on X11, GL with shared contexts, the toolkit with
// the widget library, the window and cloud classes, the image loader, English and the UI face.
// False (nothing started) without a display.
bool startCloudToolkitOnDisplay();
void stopCloudToolkit();
