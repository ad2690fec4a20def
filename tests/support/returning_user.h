#pragma once
// A user who answered the start-up questions before (usage statistics on, the agreement and the
// first-run slide show seen, the update check just done), so that the program started in the
// given folders goes straight into its main window. Header only: whoever includes it links the
// application library.
#include <filesystem>
#include <fstream>

#include "app/app_settings.h"
#include "platform/clock.h"
#include "temp_xdg.h"

// False when the settings could not be written.
inline bool seedReturningUser(const TempXdg& xdg) {
    const std::string common = xdg.stateHome() + "/com.dravenholt.kvq";
    std::filesystem::create_directories(common);
    AppSettings program{path(common), path(xdg.dataHome())};
    program.pip = 1;
    program.lastVersionCheck = platform::clock().wallSeconds();
    const std::string local = xdg.dataHome() + "/Dravenholt/Korvanelle 3D";
    std::filesystem::create_directories(local);
    for (const char* marker : {"/ViewEULA.txt", "/ViewStartupSlideShow.txt"}) std::ofstream(local + marker).flush();
    return program.saveCommonSettings();
}
