#include "screens/design_screen.h"

#include <SDL.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "app/app_settings.h"
#include "ovu/events.h"
#include "ovu/module.h"
#include "ovu/menu.h"
#include "ovu/native_window.h"
#include "ovu/standin_widgets.h"
#include "ovu/ui_manager.h"
#include "app/core/file_system.h"
#include "platform/known_folders.h"
#include "platform/log.h"
#include "printing/printer_manager.h"

namespace {

constexpr uint32_t kBg = 0xFFF6F4F3;
constexpr const char* kProgramVersion = "1.2.287";  // the light theme's window background (0xAABBGGRR)

void quitRun() {
    if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->quit();
}

void onExit(ovu::Event*) { quitRun(); }
void onExitMenu(ovu::MenuEvent*) { quitRun(); }

// Every item of a menu tree.
void forEachMenuItem(ovu::PopupMenu& menu, const std::function<void(ovu::PopupMenuItem&)>& f) {
    for (const auto& i : menu.items()) {
        f(*i);
        if (auto* sub = dynamic_cast<ovu::PopupMenu*>(i.get())) forEachMenuItem(*sub, f);
    }
}

// A named widget of the module, at any depth below the named roots.
std::shared_ptr<ovu::Widget> findNamed(const ovu::NamedWidgetMap& named, const std::string& name) {
    std::shared_ptr<ovu::Widget> found;
    std::function<void(const std::shared_ptr<ovu::Widget>&)> walk = [&](const std::shared_ptr<ovu::Widget>& w) {
        if (!w || found) return;
        if (w->name == name) {
            found = w;
            return;
        }
        if (auto* c = dynamic_cast<ovu::Container*>(w.get()))
            for (const auto& child : c->children()) walk(child);
    };
    for (const auto& [key, w] : named) walk(w);
    return found;
}

void onClose(ovu::Event* e) {
    // Closing the main window ends the run.
    onExit(e);
}

}  // namespace

DesignScreen::DesignScreen(CloudService* cloud, AppSettings* settings)
    : cloud_(cloud), settings_(settings), printers_(std::make_unique<printing::PrinterManager>()) {
    setWindowTitleText("Korvanelle 3D");
    setWindowWidth(1280, ovu::UnitPx);
    setWindowHeight(800, ovu::UnitPx);
    backgroundColour = kBg;
    // The per-user settings folder.
    const std::string user = appDataFolder(true);
    if (!user.empty() && user[0] == '/') createDirectoryTree((user + "/Dravenholt/Korvanelle 3D").c_str());
}

DesignScreen::~DesignScreen() = default;

void DesignScreen::init(ovu::ModuleCache& cache, const std::string& documentPath, const std::string* importHint) {
    ovu::Module module("ui//design_screen.json");
    ovu::NamedWidgetMap named;
    if (module.load(cache, &named)) {
        if (auto root = named["designRoot"]) addChild(root);
        auto menu = module.maps.menus.find("mainMenu");
        if (menu != module.maps.menus.end()) {
            setWindowMenu(menu->second);
            forEachMenuItem(*menu->second, [](ovu::PopupMenuItem& i) {
                if (i.name == "exit") i.addHandler(ovu::code::Activate, &onExitMenu, nullptr);
            });
        }
        status_ = findNamed(named, "documentLabel");
    } else {
        logError("Cannot load the main window's layout");
    }
    handlers().add(ovu::code::CloseRequest, &onClose, this);
    if (!documentPath.empty()) openDocument(documentPath, true, importHint);
}

void DesignScreen::openDocument(const std::string& p, bool addToRecent, const std::string*) {
    opened_ = p;
    if (auto* label = dynamic_cast<ovu::TextKeyed*>(status_.get())) {
        ovu::UIManager* ui = ovu::UIManager::instance();
        const std::string text = ui ? ui->translations().format1("documentOpened", p) : p;
        label->setTextKey(text.c_str());
    }
    if (addToRecent && settings_) {
        auto& r = settings_->recentFiles;
        r.erase(std::remove(r.begin(), r.end(), p), r.end());
        r.insert(r.begin(), p);
        if (r.size() > 15) r.resize(15);
    }
    ovu::Screen::setNeedsLayout();
}

void DesignScreen::restoreOrRaise() {
    if (!window()) return;
    SDL_Window* w = SDL_GetWindowFromID(window()->id());
    if (!w) return;
    if (SDL_GetWindowFlags(w) & SDL_WINDOW_MINIMIZED)
        SDL_RestoreWindow(w);
    else
        SDL_RaiseWindow(w);
}

std::shared_ptr<ovu::Screen> loadSplashScreen(ovu::ModuleCache& cache) {
    ovu::Module module("ui/Custom_Widgets/common.json");
    ovu::NamedWidgetMap named;
    if (module.load(cache, &named)) {
        if (auto s = std::dynamic_pointer_cast<ovu::Screen>(named["splashScreen"])) {
            if (auto* version = dynamic_cast<ovu::TextKeyed*>(findNamed({{"splash", s}}, "versionLabel").get())) {
                ovu::UIManager* ui = ovu::UIManager::instance();
                const std::string text = ui ? ui->translations().format1("splashVersion", kProgramVersion) : kProgramVersion;
                version->setTextKey(text.c_str());
            }
            return s;
        }
    }
    logError("Cannot load the splash screen");
    auto fallback = std::make_shared<ovu::Screen>();
    fallback->setWindowTitleText("Korvanelle 3D");
    fallback->setWindowWidth(440, ovu::UnitPx);
    fallback->setWindowHeight(260, ovu::UnitPx);
    return fallback;
}
