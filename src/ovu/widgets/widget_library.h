#pragma once
// Hooks the widget library into the toolkit: its classes behind the built-in class names and
// its image loader behind the UI manager's image cache.
namespace ovu {

class UIManager;

// Installs the built-in class lookup and the form builder; call before initToolkit (or
// registerBuiltinFactories).
void installWidgetLibrary();
// Makes the runtime's image cache load pictures through Image::loadTexture.
void installImageLoader(UIManager& ui);

}  // namespace ovu
