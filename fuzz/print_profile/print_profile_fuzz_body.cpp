// Arbitrary text as a profile document (stored, then turned into slicer settings), as a
// legacy ".ini" profile converted at load, and as slicer output read for its report.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/log.h"
#include "printing/print_files.h"
#include "printing/print_profiles.h"
#include "printing/slicer_run.h"

namespace {

// A very small built-in profile: a layer height of 0.2, a first layer temperature of 210 and an
// empty start G-code.
const char* const kBase =
    R"({"settings":{"resolution":{"children":{"layer_height":{"default_value":0.2}}},"material":{"children":{)"
    R"("material_print_temperature_layer_0":{"default_value":210}}},"machine_settings":{"children":{)"
    R"("machine_start_gcode":{"default_value":""}}}}})";

// A private folder with one built-in profile, made once per process and removed at exit.
struct FuzzFolder {
    std::string path;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    ~FuzzFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

const std::string& fuzzRoot() {
    // The lambda runs on the first call only, and later calls return the same path. The process id
    // in the name keeps fuzzers running side by side out of each other's folders.
    static const FuzzFolder root{[] {
        std::string r = std::filesystem::temp_directory_path().string() + "/kvq-fuzz-profile-" +
                        std::to_string(::getpid());
        std::filesystem::create_directories(r + "/res/cura json files/default");
        std::filesystem::create_directories(r + "/data/customProfiles");
        printing::writeFileAtomic(r + "/res/cura json files/default/Standard (PLA).json", kBase);
        return r;
    }()};
    return root.path;
}

}  // namespace

int kvqFuzzPrintProfile(const uint8_t* data, size_t size) {
    setLogToConsole(false);
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string& root = fuzzRoot();

    std::error_code ec;
    // An Old.json left from an earlier input would stand beside the new Old.ini, so it goes first
    // and this input's text is the one source for "Old".
    std::filesystem::remove(root + "/data/customProfiles/Old.json", ec);
    printing::writeFileAtomic(root + "/data/customProfiles/Old.ini", text);
    // Built after Old.ini is written, because the legacy profile is converted at load.
    printing::PrintProfilesManager profiles(root + "/res", root + "/data");

    if (profiles.storeProfile("Fuzz", text, false)) {
        // A profile that was stored must be found again under its name.
        printing::PrintProfile* p = profiles.profileByName("Fuzz");
        if (!p) std::abort();
        printing::PrinterRecord kelm = printing::defaultKelmPrinter("Kelm", "F");
        // A huge, a negative and a zero value, so the settings are also built for a printer with
        // extreme numbers.
        printing::PrinterRecord box = printing::fromFormValues("", "Box", false, {1e30f, -5, 0}, true, 0, "", "", true);
        std::string a = profiles.settingsJsonForSlicing(*p, kelm);
        std::string b = profiles.settingsJsonForSlicing(*p, box);
        // The temperature placeholder of the start G-code must have been replaced by the time the
        // settings reach the slicer.
        if (a.find("${LayerOTemp}") != std::string::npos) std::abort();
        (void)b;
    }
    // The lookup gives null when no profile "Old" came out of the text, which is a valid outcome
    // here.
    if (printing::PrintProfile* old = profiles.profileByName("Old")) (void)old->toJsonText();

    double time = 0;
    float volume = 0;
    printing::readSlicerReport(text, time, volume);
    (void)printing::leadingNumber(text);
    return 0;
}
