// Korvanelle 3D: the program entry. Builds the production services and runs the program.
#include <GL/glew.h>
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_net.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app_settings.h"
#include "app/core/file_system.h"
#include "app/core/path.h"
#include "app/core/temporary_files.h"
#include "app/core/usage_logger.h"
#include "app/instance_handover.h"
#include "app/spine.h"
#include "cloud/cloud_config.h"
#include "cloud/cloud_service.h"
#include "cloud/icloud_man.h"
#include "cloud/ui/cloud_links.h"
#include "cloud/ui/cloud_thumbnail.h"
#include "cloud/ui/kvq_cloud_man.h"
#include "cloud/usage_upload.h"
#include "ovu/action_recorder.h"
#include "ovu/font_ftgl.h"
#include "ovu/font_toolkit.h"
#include "ovu/languages.h"
#include "ovu/module.h"
#include "ovu/standin_widgets.h"
#include "ovu/translations.h"
#include "ovu/tween_runtime.h"
#include "ovu/ui_manager.h"
#include "ovu/ui_text_freetype.h"
#include "ovu/widget.h"
#include "ovu/widget_factory.h"
#include "ovu/widgets/menu_openers.h"
#include "ovu/widgets/widget_library.h"
#include "platform/child_process.h"
#include "platform/clock.h"
#include "platform/crash_handler.h"
#include "platform/display_loss.h"
#include "platform/gfx.h"
#include "platform/known_folders.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "platform/power_inhibitor.h"
#include "platform/window.h"
#include "outlines/polygon_rasterizer.h"
#include "outlines/tessellation.h"
#include "outlines/text/text_letters.h"
#include "printing/printer_manager.h"
#include "screens/app_widgets.h"
#include "screens/design_screen.h"
#include "view/canvas.h"

namespace {

FILE* g_logFile = nullptr;

// The cloud panels' web links, from the same "cloud.json" the cloud configuration came from.
CloudLinks readCloudLinks(const std::string& dataFolder, const std::string& resourceFolder) {
    CloudLinks links;
    for (const std::string& folder : {dataFolder, resourceFolder}) {
        if (folder.empty()) continue;
        std::vector<uint8_t> bytes;
        if (!readWholeFile(folder + "/cloud.json", bytes)) continue;
        if (!parseCloudLinks(std::string(bytes.begin(), bytes.end()), links))
            logError("Cannot read the links of %s/cloud.json", folder.c_str());
        break;
    }
    return links;
}

void logToFileOutput(void*, int, SDL_LogPriority, const char* message) {
    if (!g_logFile) return;
    std::fprintf(g_logFile, "%s\n", message);
    std::fflush(g_logFile);
}
void logLineToFile(LogLevel, const char* line) { logToFileOutput(nullptr, 0, SDL_LOG_PRIORITY_INFO, line); }

class LoggerHost : public UsageLoggerHost {
public:
    explicit LoggerHost(AppSettings* s) : settings(s) {}
    int pip() const override { return settings ? settings->pip : 0; }
    std::string languageCode() const override {
        ovu::UIManager* ui = ovu::UIManager::instance();
        return ui ? ui->translations().languageCode() : std::string();
    }
    std::string monitorResolution() const override {
        return Logger::displayInfo(SDL_GetNumVideoDisplays(), [](int i, int* w, int* h) {
            SDL_DisplayMode m;
            if (SDL_GetDesktopDisplayMode(i, &m) != 0) return false;
            *w = m.w;
            *h = m.h;
            return true;
        });
    }
    AppSettings* settings;
};

class ProductionHost : public ProgramHost {
public:
    void setLocale() override {
        if (!std::setlocale(LC_COLLATE, ".utf8")) std::setlocale(LC_COLLATE, "");
        std::setlocale(LC_TIME, "");
    }
    std::string prepareDataFolder() override {
        const std::string folder = commonAppDataFolder() + "/com.dravenholt.kvq";
        // Its parents too are private when this start makes them (a home without ~/.local/state).
        createDirectoryTree(commonAppDataFolder().c_str());
        createSharedDirectory(folder);
        removeStaleTemporaryFiles(folder);  // the settings' saves cut short by a kill
        return folder;
    }
    bool openLogFile(const std::string& file) override {
        if (g_logFile) return true;
        g_logFile = std::fopen(file.c_str(), "we");
        if (g_logFile) {
            SDL_LogSetOutputFunction(&logToFileOutput, nullptr);
            setLogConsoleOutput(&logLineToFile);
        }
        return g_logFile != nullptr;
    }
    std::string resolvePath(const std::string& text) override { return absolutePath(text).toString('/'); }
    HandOverResult handOver(const std::string& text) override {
        socketPath_ = handOverSocketPath();
        if (socketPath_.empty()) return HandOverResult::NoReceiver;
        // The running copy took the document but has not opened it yet: it may be starting, busy
        // or asking its user something. This copy waits with it, so that it can still open the
        // document itself should that copy end first.
        return sendHandOver(socketPath_, text, kHandOverAckMs, [](int waitedMs) {
            logInfo("Waiting for the running copy of Korvanelle 3D to open the document (%d s; it may be asking a "
                    "question)",
                    waitedMs / 1000);
        });
    }
    void pause(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    bool becomeReceiver() override {
        if (socketPath_.empty()) return true;
        // Frames are taken (and acknowledged) from now on; they open once the main window runs.
        if (receiver_.bind(socketPath_)) receiver_.start();
        return !receiver_.ownedByAnother();
    }
    bool initSdl(std::string& error) override {
        SDL_SetHint("SDL_VIDEO_ALLOW_SCREENSAVER", "1");
        if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO) != 0) {
            error = SDL_GetError();
            return false;
        }
        // With no display SDL falls back on a driver that shows nothing: no one could see the window
        // or answer a question, so the run ends here as when SDL fails.
        const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
        if (driver.empty() || driver == "offscreen" || driver == "dummy") {
            error = "no display to show a window on (video driver \"" + driver + "\")";
            SDL_Quit();
            return false;
        }
        // SDL turned SIGTERM and SIGINT into a quit request; the terminal's hang-up and quit key join them.
        platform::endingSignalsAsTerm();
        // Without a display no one answers a question: the work goes to the autosaves, as it does
        // before the question an ending signal brings, and this copy stops taking documents.
        platform::onDisplayLost([this] {
            keepUnsavedWork();
            receiver_.stop();
        });
        return true;
    }
    bool initSdlNet() override { return SDLNet_Init() != -1; }
    void inhibitSleep() override { inhibitor_.inhibit(); }
    void initSdlImage() override { IMG_Init(IMG_INIT_PNG); }
    void initToolkit(const std::string& resourceFolder) override {
        resourceFolder_ = resourceFolder;
        gfxSetGLAttributes(1, 0);
        setSharedGLContext(true);
        ovu::installWidgetLibrary();  // the widget library behind the built-in class names
        ovu::initToolkit(resourceFolder.empty() ? nullptr : resourceFolder.c_str());
        ovu::UIManager& ui = *ovu::UIManager::instance();
        ui.onOutsideQuit = [this] { keepUnsavedWork(); };
        platform::setWhileWaiting([&ui] { ui.takePendingOutsideQuit(); });
        ovu::installImageLoader(ui);
        ovu::installTweenHooks(ui);
        ovu::installFontHooks(ui);
        ovu::setFontMetrics(ui.dpiScale() > 0 ? ui.dpiScale() : 1.f, 0);
        ovu::setUiTextRenderer(&text_);
        // Outline caps and plane-split caps tessellate through GLU; text models get their letters.
        installOutlineTessellator();
        installTextLetterBuilder();
    }
    void registerAppWidgets() override {
        // The widget library, G-code preview, drawers, windows, toasts, overlays and the 3D view.
        registerApplicationWidgets();
        ovu::useDrawnBackMenu();  // breadcrumbs list their hidden crumbs in a drawn menu
    }
    void setResourceSubfolders() override {
        ovu::UIManager* ui = ovu::UIManager::instance();
        ui->setFontFolder("fonts");
        ui->setImageFolder("images");
    }
    AppSettings& createSettings(const std::string& dataFolder) override {
        settings_ = std::make_unique<AppSettings>(path(dataFolder), path(appDataFolder(true)));
        settings_->applyLanguage = [](const std::string& code) {
            if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->setLanguage(code.c_str(), true);
        };
        settings_->knowsLanguage = [](const std::string& code) {
            ovu::UIManager* ui = ovu::UIManager::instance();
            if (!ui) return false;
            const auto& codes = ui->translations().languages();
            return std::find(codes.begin(), codes.end(), code) != codes.end();
        };
        settings_->currentLanguage = [] {
            ovu::UIManager* ui = ovu::UIManager::instance();
            return ui ? ui->translations().languageCode() : std::string();
        };
        return *settings_;
    }
    void createCloud(const std::string& dataFolder) override {
        setCloudConfig(loadCloudConfig(dataFolder, ovu::UIManager::instance()->resourceFolder()));
        setCloudLinks(readCloudLinks(dataFolder, ovu::UIManager::instance()->resourceFolder()));
        cloud_ = std::make_unique<CloudService>(path(dataFolder), &cloudListener_);
        cloudListener_.setService(cloud_.get());
        usageRequests_ = std::make_unique<CloudUsageRequestService>(cloud_.get());
    }
    void setCaBundle(const std::string& resourceBase) override {
        // No bundle ships: the system store serves unless a "cacert.pem" was put beside the program.
        std::string base = resourceBase;
        if (base.empty()) base = programFolder();
        const std::string bundle = (base.empty() || base.back() == '/' ? base : base + "/") + "cacert.pem";
        if (isExistingFile(bundle)) cloud_->setCaBundle(path(bundle));
    }
    void createMainWindow() override { main_ = std::make_shared<DesignScreen>(cloud_.get(), settings_.get()); }
    void launchLinkService() override { main_->printerManager().launchLinkService(); }
    void createActionRecorder() override {
        recorder_ = std::make_unique<ovu::ActionRecorder>(main_.get(), &DesignScreen::countSceneModels);
    }
    GlStatus initGlew(std::string& error) override {
        glewExperimental = GL_TRUE;
        GLenum e = glewInit();
        // Without a current context GLEW reports no GLX display on some setups; the version test decides.
        if (e != GLEW_OK && e != GLEW_ERROR_NO_GLX_DISPLAY) {
            error = reinterpret_cast<const char*>(glewGetErrorString(e));
            return GlStatus::GlewError;
        }
        return GLEW_VERSION_2_0 ? GlStatus::Ok : GlStatus::NoOpenGL2;
    }
    void showSplash() override {
        // The splash's texts need a language before the settings are read: the system's for now.
        if (!hasLanguage()) useSystemLanguage();
        splash_ = loadSplashScreen(cache_);
        splash_->createWindow();
        ovu::UIManager::instance()->addWindowScreen(splash_);
    }
    uint64_t ticks() override { return platform::clock().now(); }
    void frame() override {
        // While the splash waits out its minimum after the main window was prepared, frames take
        // events and timers but do not draw the splash again: drawing it would make its window
        // current, and the main window's buffers would be rebuilt when it is shown. The splash
        // keeps the picture of its first frame.
        if (mainPrepared_ && splash_)
            ovu::UIManager::instance()->processEvents();
        else
            ovu::UIManager::instance()->frame(false);
    }
    void printerTick() override { main_->printerManager().tick(); }
    bool hasLanguage() override { return !ovu::UIManager::instance()->translations().languageCode().empty(); }
    void useSystemLanguage() override { ovu::UIManager::instance()->setLanguage(ovu::systemUiLanguage(), true); }
    void loggerInit(const std::string& dataFolder) override {
        loggerHost_ = std::make_unique<LoggerHost>(settings_.get());
        Logger::instance()->init(dataFolder, loggerHost_.get(), usageRequests_.get());
    }
    void installCrashHandler() override { platform::installCrashHandler(Logger::instance()->crashHandlerSetup()); }
    void cloudLoadIdentity() override { cloud_->loadIdentity(); }
    void mainWindowInit(const std::string& documentPath, const std::string* hint) override {
        main_->init(cache_, documentPath, hint);
    }
    void printPanelsSetup() override { main_->setupPrintPanels(); }
    void showDesignView() override { main_->showDesignView(); }
    void cloudAttach() override { main_->attachCloud(&cloudListener_); }
    void installMessageHook() override {
        hookInstalled_ = true;
    }
    void prepareMainWindow() override {
        ovu::UIManager::instance()->drawHidden(main_);
        mainPrepared_ = true;
    }
    bool quitRequested() override { return ovu::UIManager::instance()->quitRequested(); }
    void hideSplash() override { splash_->hideWindow(); }
    void runStartupSequence() override { main_->runStartupSequence(); }
    void openDeveloperWindowIfAuthorised() override { main_->openDeveloperWindowIfAuthorised(); }
    void closeSplash() override {
        ovu::UIManager::instance()->closeScreen(splash_);
        splash_.reset();
    }
    void registerMainWindow() override {
        main_->createWindow();
        ovu::UIManager* ui = ovu::UIManager::instance();
        ui->addWindowScreen(main_);
        ui->makeScreenCurrent(main_.get());
        main_->relayoutScreen();
    }
    void openHandedDocuments() override {
        if (hookInstalled_ && main_ && !main_->inStartupSequence) receiver_.poll(main_.get());
    }
    void refuseHandOvers() override { receiver_.stop(); }
    void cloudUpdate() override {
        cloud_->update();
        CloudThumbnail::deleteReleasedTextures();
    }
    void quitLinkServiceWhenDone() override {
        printing::PrinterManager& printers = main_->printerManager();
        printers.quitLinkServiceWhenDone();
        // The service goes on printing after this exit: what it reads stays.
        for (std::string& file : printers.heldJobFiles()) TemporaryFileRemover::instance()->keepFile(std::move(file));
    }
    void loggerStopUpload() override { Logger::instance()->stopUpload(); }
    void loggerCheckpoint(const char* name) override { Logger::instance()->checkpoint(name); }
    void releaseMainWindow() override {
        receiver_.stop();
        hookInstalled_ = false;
        if (main_ && ovu::UIManager::instance()) ovu::UIManager::instance()->closeScreen(main_);
        main_.reset();
        cache_.clear();
    }
    void destroyCloud() override {
        usageRequests_.reset();
        cloud_.reset();
    }
    void closeActionRecorder() override {
        if (recorder_) recorder_->close();
        recorder_.reset();
    }
    void shutdownToolkit() override {
        // GL objects go while their context still exists.
        sharedRasterizer().releaseGraphics();
        ovu::setUiTextRenderer(nullptr);
        ovu::shutdownToolkit();
        setSharedGLContext(false);
    }
    void allowSleep() override { inhibitor_.release(); }
    void quitSdlImage() override { IMG_Quit(); }
    void loggerNormalExit() override { Logger::instance()->normalExit(); }
    void removeTemporaryFiles() override { TemporaryFileRemover::instance()->removeAll(); }
    void quitSdl() override {
        SDLNet_Quit();
        SDL_Quit();
    }
    void showOpenGLError() override {
        ovu::UIManager* ui = ovu::UIManager::instance();
        const std::string text = ui->translations().translate("msgOpenGLSupportError");
        ui->showMessageBox(16, text, "Korvanelle 3D");
    }
    void log(const std::string& line) override { logInfo("%s", line.c_str()); }
    void logError(const std::string& line) override { ::logError("%s", line.c_str()); }
    void showStartError(const std::string& message) override {
        ::logError("%s", message.c_str());
        platform::showErrorBox("Korvanelle 3D", message);
    }

private:
    // Whoever asks the program to end from outside may not wait for the answer to its question
    // (a session manager kills it after a grace time): the unsaved tabs go to the autosaves first,
    // which the next start offers as recovered documents.
    void keepUnsavedWork() {
        if (!main_ || !main_->canvas || main_->canvas->autosaveUnsaved()) return;
        // No folder took the work: said where the one who ends the program may still read it (the
        // window may be gone with its display).
        const char* text = "Korvanelle 3D: unsaved work could not be kept: no autosave folder could be written";
        ::logError("%s", text);
        std::fprintf(stderr, "%s\n", text);
    }

    std::string socketPath_;
    HandOverReceiver receiver_;
    platform::PowerInhibitor inhibitor_;
    bool hookInstalled_ = false;
    bool mainPrepared_ = false;  // the main window was drawn hidden and is the current window
    std::string resourceFolder_;
    ovu::FreeTypeUiText text_;
    std::unique_ptr<AppSettings> settings_;
    KVQCloudMan cloudListener_;
    std::unique_ptr<CloudService> cloud_;
    std::unique_ptr<CloudUsageRequestService> usageRequests_;
    std::unique_ptr<LoggerHost> loggerHost_;
    std::shared_ptr<DesignScreen> main_;
    std::shared_ptr<ovu::Screen> splash_;
    ovu::ModuleCache cache_;
    std::unique_ptr<ovu::ActionRecorder> recorder_;
};

}  // namespace

int main(int argc, char** argv) {
    platform::ignoreWriteSignals();
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    ProductionHost host;
    return runProgram(args, host);
}
