#include "app/spine.h"

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "app/app_settings.h"
#include "app/core/path.h"
#include "app/core/temporary_files.h"

namespace {

pid_t g_forkingProcess = 0;

// A child a library forks (SDL's message box runs in one) ends with the program: a program killed
// while it asks would otherwise leave its question on screen, answering no one.
void beforeFork() { g_forkingProcess = ::getpid(); }
void inForkedChild() {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != g_forkingProcess) ::_exit(1);  // the program ended before the line above
}

void loadSettingsAndLanguage(AppSettings& settings, ProgramHost& host) {
    host.log("Loading settings...");
    settings.loadUserSettings();
    settings.loadCommonSettings();
    host.log("Setting GUI language and font...");
    if (!host.hasLanguage()) host.useSystemLanguage();
}

}  // namespace

int runProgram(const std::vector<std::string>& args, ProgramHost& host) {
    static std::once_flag forkWatch;
    std::call_once(forkWatch, [] { pthread_atfork(&beforeFork, nullptr, &inForkedChild); });
    // Preparing.
    host.setLocale();
    const std::string dataFolder = host.prepareDataFolder();
    CommandLine cl = parseCommandLine(args);
    // Typed paths name files in this process's working folder, which neither a running copy (it
    // has its own) nor the main window's folders know: they leave here absolute. An import hint
    // is a path when it names a document kind (the document takes it as its own name).
    if (!cl.documentPath.empty()) cl.documentPath = host.resolvePath(cl.documentPath);
    const bool hintIsPath =
        cl.hasImportHint && documentKindFromFileName(path(cl.importHint).fileName()) != kDocUnknown;
    if (hintIsPath) cl.importHint = host.resolvePath(cl.importHint);
    // A path still relative could not be resolved (this process's working folder is gone): a
    // running copy would take it in its own folder and open another file of that name.
    for (const std::string* typed : {&cl.documentPath, hintIsPath ? &cl.importHint : nullptr}) {
        if (typed == nullptr || typed->empty() || (*typed)[0] == '/') continue;
        host.showStartError("\"" + *typed + "\" cannot be found: the folder it was typed in no longer exists.");
        return 1;
    }
    // A resource folder (-d) without the main window's layout would give a window with no menus
    // and no message, which then sits on the hand-over socket: said and ended here instead.
    if (!cl.resourceFolder.empty()) {
        const std::string layout = cl.resourceFolder + "/ui/design_screen.json";
        struct stat st;
        if (::stat(layout.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(layout.c_str(), R_OK) != 0) {
            host.showStartError("The resource folder \"" + cl.resourceFolder +
                                "\" given with -d cannot be used: it holds no readable ui/design_screen.json.");
            return 1;
        }
    }
    // A process that hands over never touches the running copy's log file. A document is opened
    // by exactly one copy: this one runs on only when no other copy holds the hand-over socket.
    HandOverResult handed = host.handOver(cl.handOverText());
    // The socket is owned by another copy while no copy took the document: either one bound it
    // after this one looked (hand over to it after all), or one is ending and closed the
    // connection (a copy killed with the document still unopened) while its socket still answers
    // for a moment. Try both until one holds.
    for (int attempt = 0; handed == HandOverResult::NoReceiver && !host.becomeReceiver(); ++attempt) {
        if (attempt == kClaimAttempts) {
            handed = HandOverResult::TimedOut;
            break;
        }
        if (attempt > 0) host.pause(kClaimPauseMs);
        handed = host.handOver(cl.handOverText());
    }
    switch (handed) {
    case HandOverResult::Taken: return 0;
    case HandOverResult::Rejected:
        // Its window says why; this copy's caller (a terminal, a script) learns which file failed.
        host.logError("The running copy of Korvanelle 3D did not open " +
                      (cl.documentPath.empty() ? std::string("the document") : "\"" + cl.documentPath + "\"") +
                      "; its window says why.");
        return 1;
    case HandOverResult::InWizard:
        // Handed over, not yet imported: its wizard waits for its user's answer there.
        host.log("The running copy of Korvanelle 3D opened " +
                 (cl.documentPath.empty() ? std::string("the document") : "\"" + cl.documentPath + "\"") +
                 " in its import wizard: it is imported once the wizard is answered there.");
        return 0;
    case HandOverResult::TimedOut:
        host.showStartError("Another copy of Korvanelle 3D is running but does not answer; this copy ends.");
        return 1;
    case HandOverResult::NoReceiver: break;
    }
    if (cl.logToFile) host.openLogFile(dataFolder + "/log.txt");

    // Initialising.
    std::string error;
    if (!host.initSdl(error)) {
        host.logError("Unable to initialize SDL: " + error);
        return 1;
    }
    if (!host.initSdlNet()) host.log("Unable to initialize SDL_net");
    host.inhibitSleep();
    host.initSdlImage();
    host.initToolkit(cl.resourceFolder);
    host.registerAppWidgets();
    host.setResourceSubfolders();
    AppSettings& settings = host.createSettings(dataFolder);
    host.createCloud(dataFolder);
    host.setCaBundle(cl.resourceFolder);
    host.createMainWindow();
    host.launchLinkService();
    if (cl.autotest) host.createActionRecorder();
    const GlStatus gl = host.initGlew(error);
    if (gl != GlStatus::Ok) {
        host.log(gl == GlStatus::GlewError ? "Error initializing GLEW! " + error : "OpenGL 2.0 not supported!");
        loadSettingsAndLanguage(settings, host);
        host.showOpenGLError();
        host.refuseHandOvers();
        // The link service started above must not stay behind as an orphan.
        host.quitLinkServiceWhenDone();
        host.releaseMainWindow();
    } else {
        // Splash.
        host.showSplash();
        const uint64_t splashStart = host.ticks();
        host.frame();
        host.printerTick();
        loadSettingsAndLanguage(settings, host);
        host.log("Initialising Matrix Logging ...");
        host.loggerInit(dataFolder);
        host.installCrashHandler();
        host.cloudLoadIdentity();
        host.mainWindowInit(cl.documentPath, cl.hasImportHint ? &cl.importHint : nullptr);
        host.printPanelsSetup();
        host.showDesignView();
        host.cloudAttach();
        host.installMessageHook();
        // The main window's first frame (layout, textures, glyphs, the driver's compiled state) is
        // mostly paid here, while the splash waits out its minimum, instead of after it.
        if (!host.quitRequested()) host.prepareMainWindow();
        while (host.ticks() < splashStart + kSplashMinimumMs && !host.quitRequested()) host.frame();
        host.printerTick();
        host.hideSplash();
        host.runStartupSequence();
        host.openDeveloperWindowIfAuthorised();
        host.closeSplash();

        // Running.
        const bool registered = !host.quitRequested();
        if (registered) {
            host.registerMainWindow();
            while (!host.quitRequested()) {
                host.frame();
                // A frame that ended the run (a close answered, the window gone) opens nothing
                // more: a document opened now would end with this copy.
                if (!host.quitRequested()) host.openHandedDocuments();
                host.cloudUpdate();
                host.printerTick();
            }
        }
        host.refuseHandOvers();
        if (registered) host.quitLinkServiceWhenDone();

        host.loggerStopUpload();
        host.loggerCheckpoint("shutdownStart");
        host.releaseMainWindow();
    }

    // Shutting down.
    host.destroyCloud();
    if (cl.autotest) host.closeActionRecorder();
    settings.saveUserSettings();
    host.shutdownToolkit();
    host.allowSleep();
    host.quitSdlImage();
    host.loggerNormalExit();
    host.removeTemporaryFiles();
    host.quitSdl();
    return 0;
}
