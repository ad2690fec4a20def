#pragma once
// Autotest mode: a plain-text log of every click (widget label and its centre on the screen)
// and of every scene change (top-level model counts).
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "ovu/events.h"

namespace ovu {

// What the recorder needs of the main window: one scene-changed callback at a time.
class SceneChangeSource {
public:
    using Callback = void (*)(void* sceneEditor, void* userData);
    virtual ~SceneChangeSource() = default;
    virtual void setSceneChangedCallback(Callback cb, void* userData) = 0;
};

// Top-level counts of a scene editor's scene that are not deleted: meshes, groups, texts.
using SceneCounter = std::function<void(void* sceneEditor, uint32_t& meshes, uint32_t& groups, uint32_t& texts)>;

class ActionRecorder {
public:
    // The file is "KVQActions-<time>.txt" in "KVQ_Autotest" under the Documents folder; an
    // unusable folder leaves the recorder inert (one log line).
    ActionRecorder(SceneChangeSource* mainWindow, SceneCounter counter);
    ~ActionRecorder();
    ActionRecorder(const ActionRecorder&) = delete;
    ActionRecorder& operator=(const ActionRecorder&) = delete;

    static void onPointerRelease(Event* e);
    void logClick(TouchEvent* e);
    static void logSceneCount(void* sceneEditor, void* recorder);
    // Closes the file and unhooks the recorder from the toolkit and the main window.
    void close();

    bool active() const { return file_ != nullptr; }
    const std::string& filePath() const { return path_; }

private:
    FILE* file_ = nullptr;
    HandlerList handlers_;
    SceneChangeSource* window_ = nullptr;
    SceneCounter counter_;
    std::string path_;
};

}  // namespace ovu
