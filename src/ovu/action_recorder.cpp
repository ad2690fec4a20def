/*
 * Writes a plain-text log of clicks and scene changes for automated tests. The constructor
 * attaches its pointer-release handler and scene-changed callback only once the log file is open,
 * so any earlier failure leaves an object that records nothing. Each event becomes one line.
 * close() detaches both hooks and may run twice, as the destructor calls it again; the main window
 * must still exist at the first call.
 */
#include "ovu/action_recorder.h"

#include <SDL.h>

#include "app/core/file_system.h"
#include "app/core/path.h"
#include "ovu/ui_manager.h"
#include "ovu/widget.h"
#include "platform/known_folders.h"
#include "platform/log.h"

namespace ovu {

ActionRecorder::ActionRecorder(SceneChangeSource* mainWindow, SceneCounter counter)
    : handlers_(nullptr), window_(mainWindow), counter_(std::move(counter)) {
    UIManager* ui = UIManager::instance();
    // The list is installed only when the UI manager has none yet, and close() takes it out only
    // if it is still this one.
    if (ui && !ui->globalHandlers()) ui->setGlobalHandlers(&handlers_);
    std::string docs = documentsFolder();
    while (docs.size() > 1 && docs.back() == '/') docs.pop_back();
    if (docs.empty() || docs[0] != '/') {
        logError("Action recorder: no Documents folder, nothing is recorded");
        return;
    }
    path folder = path(docs) / path("KVQ_Autotest");
    bool made = false;
    try {
        made = folder.mkdirp();
    } catch (const std::exception&) {
        made = false;
    }
    if (!made) {
        logError("Action recorder: cannot create %s", folder.toString().c_str());
        return;
    }
    std::string name = "KVQActions-";
    name += formatCurrentTime("%Y-%m-%d_%H-%M-%S");
    name += ".txt";
    path_ = (folder / path(name)).toString();
    file_ = std::fopen(path_.c_str(), "w");
    if (!file_) return;
    handlers_.add(code::Release, &onPointerRelease, this);
    if (window_) window_->setSceneChangedCallback(&logSceneCount, this);
}

ActionRecorder::~ActionRecorder() {
    close();
}

void ActionRecorder::onPointerRelease(Event* e) {
    static_cast<ActionRecorder*>(e->userData)->logClick(static_cast<TouchEvent*>(e));
}

void ActionRecorder::logClick(TouchEvent* e) {
    UIManager* ui = UIManager::instance();
    // A click counts only if the release lands on the widget that was pressed. Container::hitTest
    // sets origin to the child under the pointer while global handlers run.
    if (!file_ || !ui || !ui->pressed || ui->pressed.get() != e->origin) return;
    Widget* w = ui->pressed.get();
    std::string label = w->id;
    // A name made only of digits is passed over, so a text key, shown text or tooltip can supply
    // the label.
    if (label.empty() && !w->name.empty() && w->name.find_first_not_of("0123456789") != std::string::npos)
        label = w->name;
    if (label.empty())
        if (auto* t = dynamic_cast<TextKeyed*>(w)) label = t->textKey().empty() ? t->shownText() : t->textKey();
    if (label.empty()) label = w->toolTip;
    if (label.empty()) return;
    for (char& c : label)
        if (c == ' ') c = '_';
    int gx = 0, gy = 0;
    if (ui->hooks().globalPointer)
        ui->hooks().globalPointer(gx, gy);
    else if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_GetGlobalMouseState(&gx, &gy);
    // Global minus local pointer position gives the window's place on the screen. With width 80,
    // drawnX 100, local x 120 and global x 620, the centre is 40 + 100 - 120 + 620 = 640.
    const float x = w->width * 0.5f + w->drawnX - static_cast<float>(e->x) + static_cast<float>(gx);
    const float y = w->height * 0.5f + w->drawnY - static_cast<float>(e->y) + static_cast<float>(gy);
    std::fprintf(file_, "%s, %d, %d\n", label.c_str(), static_cast<int>(x), static_cast<int>(y));
    std::fflush(file_);
}

void ActionRecorder::logSceneCount(void* editor, void* self) {
    auto* r = static_cast<ActionRecorder*>(self);
    if (!r->file_ || !r->counter_) return;
    uint32_t m = 0, g = 0, t = 0;
    r->counter_(editor, m, g, t);
    std::fprintf(r->file_, "(%u) Object found (%u meshes, %u groups, %u texts)\n", m + g + t, m, g, t);
    std::fflush(r->file_);
}

void ActionRecorder::close() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    handlers_.removeAll(&onPointerRelease);
    // Unhook, so no later pointer event or scene change reaches a closed recorder.
    if (UIManager* ui = UIManager::instance(); ui && ui->globalHandlers() == &handlers_) ui->setGlobalHandlers(nullptr);
    if (window_) {
        window_->setSceneChangedCallback(nullptr, nullptr);
        window_ = nullptr;
    }
}

}  // namespace ovu
