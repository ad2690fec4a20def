/*
 * Keeps the toolkit's two shared fonts and its UI font record in function statics, built on first
 * call, and gives the UI manager the hooks that choose and load the UI font file.
 */
#include "ovu/font_toolkit.h"

#include "ovu/font_ftgl.h"
#include "ovu/font_win.h"
#include "ovu/ui_manager.h"

namespace ovu {

namespace {

SystemFontRecord& uiRecord() {
    static SystemFontRecord record;
    return record;
}

}  // namespace

WinFont* makeWinFont(const std::string& faceName) { return new WinFont(faceName.c_str()); }

WinFont& toolkitDefaultFont() {
    static WinFont font(nullptr);
    return font;
}

FtglFont& toolkitFtglFont() {
    static FtglFont font(nullptr);
    return font;
}

const SystemFontRecord& toolkitUiFontRecord() { return uiRecord(); }

void installFontHooks(UIManager& ui) {
    ui.hooks().uiFontFileForLanguage = [](const std::string& fontLanguage, bool& differsFromSystem) {
        return uiFontFileForLanguage(fontLanguage, toolkitDefaultFont().name(), differsFromSystem, uiRecord());
    };
    ui.hooks().loadUiFont = [](const std::string& fontFile) {
        // Makes sure the default font exists; only the FTGL font takes the new file.
        toolkitDefaultFont();
        toolkitFtglFont().setFontFile(fontFile.c_str());
    };
}

}  // namespace ovu
