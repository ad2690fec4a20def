#include "view/editor_host.h"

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
