#include "view/editor_host.h"

#include <string>

#include "view/scene_editor.h"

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
