#pragma once
// A design screen built from the shipped layout on the test display, with temporary XDG folders,
// scripted message boxes and the stand-in log cleared.
#include "kvq_build_paths.h"
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/app_settings.h"
#include "gl_display.h"
#include "ovu/font_toolkit.h"
#include "ovu/menu.h"
#include "ovu/ui_manager.h"
#include "ovu/ui_text_freetype.h"
#include "platform/gfx.h"
#include "platform/offscreen_canvas.h"
#include "scripted_message_box.h"
#include "screens/app_widgets.h"
#include "screens/design_screen.h"
#include "view/canvas.h"
#include "temp_xdg.h"

class DesignScreenGl : public ::testing::Test {
protected:
    void SetUp() override {
        KVQ_REQUIRE_DISPLAY();
        setenv("LP_NUM_THREADS", "0", 0);
        ASSERT_TRUE(platform::startVideoOnX11()) << SDL_GetError();
        gfxSetGLAttributes(1, 0);
        registerApplicationWidgets();
        xdg_ = std::make_unique<TempXdg>();
        ovu::initToolkit(resourceFolder().c_str());
        ovu::UIManager& ui = *ovu::UIManager::instance();
        ovu::installFontHooks(ui);
        ui.setLanguage("en", false);
        ovu::setUiTextRenderer(&text_);
        standInCalls().clear();
        settings_ = std::make_unique<AppSettings>(path(xdg_->stateHome()), path(xdg_->dataHome()));
        // The printer manager reads the shipped printer models beside the program: every screen
        // built here sees them, whichever test of this binary runs first.
        if (char* base = SDL_GetBasePath()) {
            const std::string beside = std::string(base) + "PreDefinedPrinters";
            SDL_free(base);
            if (access(beside.c_str(), F_OK) != 0 && symlink(KVQ_RESOURCE_DIR "/PreDefinedPrinters", beside.c_str()) != 0) {
                // another test of this binary made it a moment before
            }
        }
    }

    void TearDown() override {
        if (screen_ && ovu::UIManager::instance()) ovu::UIManager::instance()->closeScreen(screen_);
        screen_.reset();
        cache_.clear();
        ovu::setUiTextRenderer(nullptr);
        ovu::shutdownToolkit();
        xdg_.reset();
    }

    virtual std::string resourceFolder() const { return KVQ_RESOURCE_DIR; }

    // Chooses a menu's item as the menu bar or its shortcut would.
    static void choose(ovu::PopupMenu* menu, const std::string& name) {
        ASSERT_NE(menu, nullptr);
        auto item = menu->findItem(name);
        ASSERT_NE(item, nullptr) << name;
        ovu::MenuEvent e(ovu::code::Activate);
        item->dispatchEvent(&e);
    }

    // Builds the design screen and runs init.
    DesignScreen& build(const std::string& documentPath = {}, const std::string* hint = nullptr) {
        screen_ = std::make_shared<DesignScreen>(nullptr, settings_.get());
        screen_->init(cache_, documentPath, hint);
        return *screen_;
    }

    std::unique_ptr<TempXdg> xdg_;
    std::unique_ptr<AppSettings> settings_;
    ovu::FreeTypeUiText text_;
    ovu::ModuleCache cache_;
    std::shared_ptr<DesignScreen> screen_;
};
