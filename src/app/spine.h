#pragma once
// The program's run: start-up, the main loop and shut-down, in a fixed order. Everything it
// calls outside the core goes through ProgramHost, so tests run the whole sequence with a
// recording host and injected time.
#include <cstdint>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/instance_handover.h"

class AppSettings;

enum class GlStatus { Ok, GlewError, NoOpenGL2 };

class ProgramHost {
public:
    virtual ~ProgramHost() = default;
    // Preparing.
    virtual void setLocale() = 0;
    virtual std::string prepareDataFolder() = 0;  // the machine-wide data folder
    virtual bool openLogFile(const std::string& file) = 0;
    // A path typed on the command line as an absolute one, taken in this process's working folder.
    virtual std::string resolvePath(const std::string& text) = 0;
    virtual HandOverResult handOver(const std::string& text) = 0;
    // False only when another running copy owns the hand-over socket.
    virtual bool becomeReceiver() = 0;
    virtual void pause(int ms) = 0;
    // Initialising.
    virtual bool initSdl(std::string& error) = 0;
    virtual bool initSdlNet() = 0;
    virtual void inhibitSleep() = 0;
    virtual void initSdlImage() = 0;
    virtual void initToolkit(const std::string& resourceFolder) = 0;
    virtual void registerAppWidgets() = 0;
    virtual void setResourceSubfolders() = 0;
    virtual AppSettings& createSettings(const std::string& dataFolder) = 0;
    virtual void createCloud(const std::string& dataFolder) = 0;
    virtual void setCaBundle(const std::string& resourceBase) = 0;
    virtual void createMainWindow() = 0;
    virtual void launchLinkService() = 0;
    virtual void createActionRecorder() = 0;
    virtual GlStatus initGlew(std::string& error) = 0;
    // Splash.
    virtual void showSplash() = 0;
    virtual uint64_t ticks() = 0;
    virtual void frame() = 0;
    virtual void printerTick() = 0;
    virtual bool hasLanguage() = 0;
    virtual void useSystemLanguage() = 0;
    virtual void loggerInit(const std::string& dataFolder) = 0;
    virtual void installCrashHandler() = 0;
    virtual void cloudLoadIdentity() = 0;
    virtual void mainWindowInit(const std::string& documentPath, const std::string* importHint) = 0;
    virtual void printPanelsSetup() = 0;
    virtual void showDesignView() = 0;
    virtual void cloudAttach() = 0;
    virtual void installMessageHook() = 0;
    // Draws the still hidden main window once, in time the splash waits anyway.
    virtual void prepareMainWindow() = 0;
    virtual bool quitRequested() = 0;
    virtual void hideSplash() = 0;
    virtual void runStartupSequence() = 0;
    virtual void openDeveloperWindowIfAuthorised() = 0;
    virtual void closeSplash() = 0;
    // Running.
    virtual void registerMainWindow() = 0;
    // Opens the documents other copies handed over, once the main window can take them (its
    // start-up questions answered); until then they wait in the queue.
    virtual void openHandedDocuments() = 0;
    virtual void cloudUpdate() = 0;
    virtual void quitLinkServiceWhenDone() = 0;
    // Shutting down.
    // The run ends: the hand-over socket goes, then documents taken but not opened go back to
    // their senders, which open them themselves.
    virtual void refuseHandOvers() = 0;
    virtual void loggerStopUpload() = 0;
    virtual void loggerCheckpoint(const char* name) = 0;
    virtual void releaseMainWindow() = 0;
    virtual void destroyCloud() = 0;
    virtual void closeActionRecorder() = 0;
    virtual void shutdownToolkit() = 0;
    virtual void allowSleep() = 0;
    virtual void quitSdlImage() = 0;
    virtual void loggerNormalExit() = 0;
    virtual void removeTemporaryFiles() = 0;
    virtual void quitSdl() = 0;
    // The OpenGL failure: an error box with the translated message and the main window's title.
    virtual void showOpenGLError() = 0;
    virtual void log(const std::string& line) = 0;
    virtual void logError(const std::string& line) = 0;
    // Why this copy ends before it has a window: logged, and in an error box, for one started
    // from a file manager has no terminal to read it in.
    virtual void showStartError(const std::string& message) = 0;
};

constexpr uint64_t kSplashMinimumMs = 2000;
// How long a copy keeps trying to either hand over or own the socket while a copy that is ending
// still holds it: attempts, and the pause between them.
constexpr int kClaimAttempts = 100;
constexpr int kClaimPauseMs = 50;

// Runs the program; returns the process exit code.
int runProgram(const std::vector<std::string>& args, ProgramHost& host);
