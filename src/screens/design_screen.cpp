#include "screens/design_screen.h"

#include <SDL.h>
#include <sys/stat.h>

#include <algorithm>

#include "app/app_settings.h"
#include "ovu/events.h"
#include "ovu/menu.h"
#include "ovu/native_window.h"
#include "ovu/standin_widgets.h"
#include "ovu/ui_manager.h"
#include "platform/known_folders.h"
#include "printing/printer_manager.h"

namespace {

// Tokens of the light theme (0xAABBGGRR).
constexpr uint32_t kBg = 0xFFF6F4F3;
constexpr uint32_t kPanel = 0xFFFFFFFF;
constexpr uint32_t kBorder = 0xFFDED9D6;
constexpr uint32_t kText = 0xFF28231F;
constexpr uint32_t kTextMuted = 0xFF766B5F;
constexpr uint32_t kAccent = 0xFF8C7C1C;

std::shared_ptr<ovu::standin::TextLabel> label(const char* text, uint32_t colour, float left, float top) {
    auto l = std::make_shared<ovu::standin::TextLabel>();
    l->setTextKey(text);
    l->colour = colour;
    l->widthUnit = l->heightUnit = ovu::UnitContent;
    l->widthValue = l->heightValue = 1;
    l->margin.left = left;
    l->margin.top = top;
    return l;
}

std::shared_ptr<ovu::PopupMenuItem> item(const char* text, const char* name, const char* key = nullptr) {
    auto i = std::make_shared<ovu::PopupMenuItem>();
    i->text = text;
    i->name = name;
    if (key) i->parseShortcut(key);
    return i;
}

void quitRun() {
    if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->quit();
}

void onExit(ovu::Event*) { quitRun(); }
void onExitMenu(ovu::MenuEvent*) { quitRun(); }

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
    if (!user.empty()) {
        ::mkdir((user + "/Dravenholt").c_str(), 0700);
        ::mkdir((user + "/Dravenholt/Korvanelle 3D").c_str(), 0700);
    }
}

DesignScreen::~DesignScreen() = default;

void DesignScreen::init(ovu::ModuleCache&, const std::string& documentPath, const std::string* importHint) {
    auto root = std::make_shared<ovu::PopupMenu>();
    auto file = std::make_shared<ovu::PopupMenu>();
    file->text = "File";
    auto exit = item("Exit", "exit", "Ctrl+Q");
    exit->addHandler(ovu::code::Activate, &onExitMenu, this);
    file->addItem(exit);
    root->addItem(file);
    setWindowMenu(root);

    auto card = std::make_shared<ovu::Container>();
    card->widthValue = 480;
    card->heightValue = 120;
    card->backgroundColour = kPanel;
    for (auto& s : card->sideColours) s = kBorder;
    card->margin.left = card->margin.top = 24;
    card->addChild(label("Korvanelle 3D", kText, 16, 16));
    status_ = label("No document is open.", kTextMuted, 16, 12);
    card->addChild(status_);
    addChild(card);
    auto bar = std::make_shared<ovu::Widget>();
    bar->widthValue = 480;
    bar->heightValue = 4;
    bar->backgroundColour = kAccent;
    bar->margin.left = 24;
    addChild(bar);
    handlers().add(ovu::code::CloseRequest, &onClose, this);
    if (!documentPath.empty()) openDocument(documentPath, true, importHint);
}

void DesignScreen::openDocument(const std::string& p, bool addToRecent, const std::string*) {
    opened_ = p;
    if (status_) status_->setTextKey(("Opened " + p).c_str());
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

SplashScreen::SplashScreen() {
    setWindowTitleText("Korvanelle 3D");
    setWindowWidth(480, ovu::UnitPx);
    setWindowHeight(280, ovu::UnitPx);
    backgroundColour = kPanel;
    addChild(label("Korvanelle 3D", kText, 32, 96));
    addChild(label("Starting...", kTextMuted, 32, 8));
    auto bar = std::make_shared<ovu::Widget>();
    bar->widthValue = 416;
    bar->heightValue = 4;
    bar->backgroundColour = kAccent;
    bar->margin.left = 32;
    bar->margin.top = 16;
    addChild(bar);
}
