#pragma once
// Registers the panel bar and the pop-out icon with the widget factories (the main window's
// other tool-bar classes are registered by the design screen).
void registerToolbarWidgets();
