#pragma once
// The toolkit's two fonts (the default system-text font of labels and the FTGL font of text
// fields) and the runtime hooks that choose and load the UI font file per language.
#include <memory>
#include <string>

#include "ovu/font_catalogue.h"

namespace ovu {

class UIManager;
class WinFont;
class FtglFont;

// A new system-text font for a face name; the caller owns it.
WinFont* makeWinFont(const std::string& faceName);
// Created on first use: the default font without a face name, the FTGL font without a file.
WinFont& toolkitDefaultFont();
FtglFont& toolkitFtglFont();
// The catalogue record of the UI font chosen by the last language switch.
const SystemFontRecord& toolkitUiFontRecord();
// Sets the runtime's uiFontFileForLanguage and loadUiFont hooks.
void installFontHooks(UIManager& ui);

}  // namespace ovu
