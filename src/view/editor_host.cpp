/*
 * Holds the progress watcher for long work, the font lookup through fontconfig and the recording
 * host for tests. A host's fontPathFor asks its fontsProvider(), which in the demo host is the
 * fontconfig one unless another is set. The demo host takes its answers from public fields and
 * logs calls in order, so a test sets the fields first and reads the log afterwards.
 */
#include "view/editor_host.h"

#include <cctype>
#include <memory>
#include <string>

#include "app/core/path.h"
#include "ovu/screen.h"
#include "platform/installed_fonts.h"
#include "platform/known_folders.h"

#include "view/scene_editor.h"

namespace {
// Work running longer than this shows the progress overlay.
constexpr uint64_t kBusyOverlayDelayMs = 500;
}  // namespace

// The flag is shared so that copies of the returned watcher agree on whether the overlay is open,
// and `show` is called only when that changes.
platform::WorkWatcher editorBusyWatcher(IEditorHost* watchingHost, void (IEditorHost::*show)(bool), bool cancellable) {
    auto overlay = std::make_shared<bool>(false);
    return [watchingHost, show, overlay, cancellable](uint64_t elapsedMs, bool finished) {
        if (!watchingHost) return;
        // Stands before the finish and delay tests, so input is also taken during the first half
        // second and on the last call.
        if (cancellable && watchingHost->takeBusyInput()) platform::cancelWatchedWork();
        if (finished) {
            if (*overlay) (watchingHost->*show)(false);
            *overlay = false;
            return;
        }
        // With calls at 200, 480 and 620 ms, only the third opens the overlay and draws; work that
        // ends at 300 ms never shows it.
        if (elapsedMs < kBusyOverlayDelayMs) return;
        if (!*overlay) (watchingHost->*show)(true);
        *overlay = true;
        watchingHost->drawBusyFrame();
    };
}

void DemoEditorHost::notifySceneChanged(SceneEditor&) {
    ++sceneChangedCount;
    calls.emplace_back("notifySceneChanged");
}

void DemoEditorHost::setAlignButtonEnabled(bool enabled) {
    alignEnabled = enabled;
    calls.push_back(std::string("setAlignButtonEnabled ") + (enabled ? "1" : "0"));
}

SceneEditor* DemoEditorHost::resetToSelectTool() {
    calls.emplace_back("resetToSelectTool");
    return currentEditor;
}

bool DemoEditorHost::showToolInfo(const std::string& toolName) {
    calls.push_back("showToolInfo " + toolName);
    toolInfoShown = true;
    return true;
}

void DemoEditorHost::hideToolInfo() {
    calls.emplace_back("hideToolInfo");
    toolInfoShown = false;
}

void DemoEditorHost::selectTabRow(const std::string& rowName, int flag) {
    calls.push_back("selectTabRow " + rowName + " " + std::to_string(flag));
}

bool DemoEditorHost::saveSceneInTab(SceneEditor& editor) {
    calls.push_back("save " + std::to_string(editor.tabId));
    return saveAnswer;
}

void DemoEditorHost::popupAt(int x, int y) {
    ++popups;
    calls.push_back("popupAt " + std::to_string(x) + " " + std::to_string(y));
}

// Null when there is no key screen or the widget is not a Screen.
const ovu::Screen* IEditorHost::boxOwner() { return dynamic_cast<const ovu::Screen*>(keyScreen()); }

std::string IEditorHost::fontPathFor(const StringTripleRecord& record) {
    IFontsProvider* provider = fontsProvider();
    return provider ? provider->findFontFile(record.family, record.fontFile) : std::string();
}

std::string FontconfigFontsProvider::findFontFile(const std::string& family, const std::string& fontFile) {
    if (!fontFile.empty() && fontFile.front() == '/' && path(fontFile).exists()) return fontFile;
    if (family.empty()) return {};
    std::string pattern = family;
    // The font file's name says which face of the family is meant.
    std::string lower;
    for (char c : fontFile) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    // Family "DejaVu Sans" with file "DejaVuSans-BoldOblique.ttf" gives the pattern "DejaVu
    // Sans:bold:italic".
    if (lower.find("bold") != std::string::npos) pattern += ":bold";
    if (lower.find("italic") != std::string::npos || lower.find("oblique") != std::string::npos)
        pattern += ":italic";
    platform::MatchedFont match;
    if (!platform::matchFont(pattern, match)) return {};
    return match.file;
}

void DemoEditorHost::consumePlaceholderFont(std::string& family, const std::string& fontFile) {
    // Only a name starting with "(" is replaced, and it stays as it is when the font file is not
    // in the map.
    if (family.empty() || family.front() != '(') return;
    auto it = familyByFontFile.find(fontFile);
    if (it != familyByFontFile.end()) {
        family = it->second;
        calls.push_back("consumePlaceholderFont " + family);
    }
}

std::string DemoEditorHost::localDataFolder() const {
    std::string folder = dataFolder.empty() ? appDataFolder(true) + "/Dravenholt/Korvanelle 3D" : dataFolder;
    path(folder).mkdirp();
    return folder;
}
