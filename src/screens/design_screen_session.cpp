/*
 * Brings up a working design screen in stages that depend on one another: private folder, video,
 * toolkit, text renderer, settings, screen. A failed folder or display stage records its reason in
 * error_ and returns early instead of throwing, so the destructor still runs and must cope with a
 * half-built session. Teardown starts with the screen and ends with the folder.
 */
#include "kvq_build_paths.h"
#include "screens/design_screen_session.h"

#include <SDL.h>
#include <stdlib.h>

#include <filesystem>

#include "ovu/font_toolkit.h"
#include "ovu/ui_manager.h"
#include "ovu/ui_text_freetype.h"
#include "platform/gfx.h"
#include "platform/offscreen_canvas.h"
#include "screens/app_widgets.h"
#include "screens/design_screen.h"

DesignScreenSession::DesignScreenSession(const std::string& prefix, const std::string& theme,
                                         const std::string& language) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        error_ = "no temporary folder";
        return;
    }
    home_ = pattern;
    // Set before the toolkit and settings start, so that later lookups land in the private folder;
    // the 1 replaces values already in the environment.
    for (const char* var : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        setenv(var, (home_ + "/" + var).c_str(), 1);
    if (!platform::startVideoOnX11()) {
        error_ = std::string("no display: ") + SDL_GetError();
        return;
    }
    gfxSetGLAttributes(1, 0);
    registerApplicationWidgets();
    ovu::initToolkit(KVQ_RESOURCE_DIR);
    toolkit_ = true;
    ovu::UIManager& ui = *ovu::UIManager::instance();
    ovu::installFontHooks(ui);
    ui.setLanguage(language.c_str(), false);
    text_ = std::make_unique<ovu::FreeTypeUiText>();
    ovu::setUiTextRenderer(text_.get());
    settings_ = std::make_unique<AppSettings>(path(home_ + "/state"), path(home_ + "/data"));
    settings_->theme = theme;
    screen_ = std::make_shared<DesignScreen>(nullptr, settings_.get());
    screen_->init(cache_, "", nullptr);
    ui.addWindowScreen(screen_);
    ui.makeScreenCurrent(screen_.get());
    if (screen_->window()) screen_->window()->makeCurrent();
}

DesignScreenSession::~DesignScreenSession() {
    if (screen_)
        if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->closeScreen(screen_);
    screen_.reset();
    // The screen holds a raw pointer to these settings, so it is released first.
    settings_.reset();
    cache_.clear();
    if (toolkit_) {
        // text_ is destroyed only after this body, so the toolkit drops its pointer beforehand.
        ovu::setUiTextRenderer(nullptr);
        ovu::shutdownToolkit();
    }
    if (!home_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
}
