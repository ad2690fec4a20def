// Developer command line of the printing subsystem: the link service, printers, profiles
// and slicing.
#include "platform/message_box.h"
#include "kvq_build_paths.h"
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "formats/stl/stl_file.h"
#include "model/mesh.h"
#include "ovu/translations.h"
#include "platform/log.h"
#include "printing/print_files.h"
#include "printing/print_profiles.h"
#include "printing/printer_manager.h"

// These three get the words after the subcommand, so their argv[0] is the first argument and not
// the program's name.
int commandGCodeStats(int argc, char** argv);
int commandPreview(int argc, char** argv);
int commandSettingsWindow(int argc, char** argv);

namespace {

// Returns the exit code 2, so that a command can end with "return usage()". Failures at run time
// return 1 instead.
int usage() {
    std::fprintf(stderr,
                 "usage:\n"
                 "  kvqprint link [--port P] COMMAND [--data T] [--jobuuid U] [--kelmid K]\n"
                 "  kvqprint printers [--port P] [--polls N]\n"
                 "  kvqprint slice --stl IN.stl --profile NAME [--printer NAME|default] [--out OUT.gcode]\n"
                 "                 [--print-on KEY --port P]\n"
                 "  kvqprint profiles\n"
                 "  kvqprint gcode-stats FILE\n"
                 "  kvqprint settings-window [--theme T] [--page NAME] [--dialog D] [--shot OUT.png]\n"
                 "  kvqprint preview FILE [--bed round R H | rect W D H [--origin X Y]] [--progress P]\n"
                 "                        [--shot OUT.png]\n");
    return 2;
}

// The whole string must be a number that fits an int: "12x", "" and "99999999999" all fail. A
// leading plus sign or space fails too, as from_chars accepts neither.
bool parseInt(const std::string& s, int& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Splits "--name value" options from positional words.
bool parseArgs(int argc, char** argv, int first, std::map<std::string, std::string>& opts,
               std::vector<std::string>& words) {
    for (int i = first; i < argc; ++i) {
        std::string a = argv[i];
        // An option takes the next word as its value even if that word starts with "--". Given
        // twice, the last value wins. Names are not checked here; each command looks up the ones
        // it knows.
        if (a.rfind("--", 0) == 0) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "kvqprint: %s needs a value\n", a.c_str());
                return false;
            }
            opts[a.substr(2)] = argv[++i];
        } else {
            words.push_back(a);
        }
    }
    return true;
}

// Leaves the default port when the option is absent. The range is tested on the int, before the
// cast to 16 bits, where 65536 would turn into 0.
bool portOption(const std::map<std::string, std::string>& opts, uint16_t& port) {
    port = printing::kDefaultLinkPort;
    auto it = opts.find("port");
    if (it == opts.end()) return true;
    int p = 0;
    if (!parseInt(it->second, p) || p <= 0 || p > 65535) {
        std::fprintf(stderr, "kvqprint: bad port %s\n", it->second.c_str());
        return false;
    }
    port = static_cast<uint16_t>(p);
    return true;
}

int commandLink(const std::map<std::string, std::string>& opts, const std::vector<std::string>& words) {
    uint16_t port = 0;
    if (words.size() != 1 || !portOption(opts, port)) return usage();
    // An absent option reads as an empty string, so its field in the command is empty.
    auto get = [&](const char* k) {
        auto it = opts.find(k);
        return it == opts.end() ? std::string() : it->second;
    };
    // Fields are filled by position: the command word, job uuid, data, then kelmid. The usage text
    // lists --data before --jobuuid, so take care not to swap them.
    printing::QTRLinkCommand cmd{words[0], get("jobuuid"), get("data"), get("kelmid")};
    printing::QTRLinkesponce r = printing::QTRLink(port).exchange(cmd);
    rapidjson::StringBuffer sb;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> w(sb);
    w.StartObject();
    w.Key("command"), w.String(r.command.c_str());
    // The reply is written with its length, so a zero byte inside it does not cut it short. It
    // goes in as a string, so JSON in the reply comes out with its quotes escaped.
    w.Key("reply"), w.String(r.reply.data(), static_cast<rapidjson::SizeType>(r.reply.size()));
    w.Key("error"), w.String(r.error.c_str());
    w.EndObject();
    std::printf("%s\n", sb.GetString());
    // Only the link's own error sets the exit code; what the reply says is left to the reader of
    // the output.
    return r.error.empty() ? 0 : 1;
}

int commandPrinters(const std::map<std::string, std::string>& opts, const std::vector<std::string>& words) {
    uint16_t port = 0;
    int polls = 1;
    if (!words.empty() || !portOption(opts, port)) return usage();
    // Zero polls is allowed: the loop below is then skipped and the printers are shown as the
    // manager first has them.
    if (auto it = opts.find("polls"); it != opts.end() && (!parseInt(it->second, polls) || polls < 0)) return usage();
    printing::PrinterManagerOptions o;
    o.port = port;
    // With the timer off, pollStatus runs only from the loop below, so the number of turns is
    // exactly what --polls asks for.
    o.startPollTimer = false;
    o.resourceDir = KVQ_RESOURCE_DIR;
    printing::PrinterManager m(o);
    // One cycle: send, take and apply, then the empty-slot tick.
    for (int i = 0; i < polls * 3; ++i) {
        m.linkQueue.waitFor(0);
        m.pollStatus();
    }
    rapidjson::StringBuffer sb;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> w(sb);
    w.StartObject();
    for (const auto& key : m.printerNames()) {
        auto r = m.getPrinter(key);
        if (!r) continue;
        w.Key(key.c_str());
        w.StartObject();
        w.Key("status"), w.String(r->status.c_str());
        w.Key("linkState"), w.Int(r->linkState);
        // Rounded to one decimal: 21.46 becomes 214.6, then 215, then 21.5.
        w.Key("temperature"), w.Double(std::round(r->temperature * 10.0) / 10.0);
        w.Key("currentGcodeLine"), w.Int(r->currentGcodeLine);
        w.Key("jobUuid"), w.String(r->jobUuid.c_str());
        w.Key("PrintTime"), w.String(r->PrintTime.c_str());
        w.Key("RunTime"), w.String(r->RunTime.c_str());
        w.Key("lastError"), w.String(r->lastError.c_str());
        w.EndObject();
    }
    w.EndObject();
    // A "selected:" line follows the object, so the output as a whole is not one JSON document.
    std::printf("%s\nselected: %s\n", sb.GetString(), m.selectedPrinterName().c_str());
    return 0;
}

// The triangles of an STL file in the file's own axes: 12 floats per facet.
bool readTriangles(const std::string& path, std::vector<float>& out) {
    std::vector<PLXRmesh> meshes;
    Box3 bounds;
    formats::ReadWarnings warnings;
    int r = stl::readStlFile(path, meshes, 0xFFFFFFFFu, bounds, nullptr, nullptr, nullptr, &warnings);
    // A file that reads well but holds no mesh is refused as well, so a caller that gets true had
    // at least one mesh.
    if (r != stl::kStlOk || meshes.empty()) {
        std::fprintf(stderr, "kvqprint: cannot read %s (code %d)\n", path.c_str(), r);
        return false;
    }
    for (const formats::ReadWarning& w : warnings)
        std::fprintf(stderr, "kvqprint: warning: %s: %s\n", path.c_str(), w.text.c_str());
    for (const PLXRmesh& mesh : meshes) {
        for (size_t t = 0; t < mesh.triangleCount(); ++t) {
            float c[3][3];
            for (int k = 0; k < 3; ++k) {
                const Vec3& v = mesh.vertices[mesh.indices[t * 3 + k]];
                // The reader maps file axes (x, y, z) to (x, z, -y); map them back.
                c[k][0] = v.x;
                // A file corner (1, 2, 3) arrives from the reader as (1, 3, -2): -v.z gives back
                // the 2 and v.y the 3.
                c[k][1] = -v.z;
                c[k][2] = v.y;
            }
            float u[3], w[3], n[3];
            // The normal is computed from the corners after they are back in file axes, as the
            // cross product of the two edges leaving corner 0. Corners (0,0,0), (1,0,0), (0,1,0)
            // give (0, 0, 1), so the order of the corners decides which side is out.
            for (int i = 0; i < 3; ++i) u[i] = c[1][i] - c[0][i], w[i] = c[2][i] - c[0][i];
            n[0] = u[1] * w[2] - u[2] * w[1];
            n[1] = u[2] * w[0] - u[0] * w[2];
            n[2] = u[0] * w[1] - u[1] * w[0];
            float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            // A triangle without area has length 0 and gets a zero normal instead of a division by
            // zero. It is still added, so the facet count stays that of the meshes.
            for (float& x : n) x = len > 0 ? x / len : 0.0f;
            // The normal goes first and the three corners follow, 3 + 9 = 12 floats; this order is
            // what job->triangles receives.
            out.insert(out.end(), n, n + 3);
            for (auto& corner : c) out.insert(out.end(), corner, corner + 3);
        }
    }
    return true;
}

int commandProfiles() {
    printing::PrintProfilesManager profiles(KVQ_RESOURCE_DIR, printing::localDataRoot());
    // The names come from the same manager, so the lookup result is used without a null test. A
    // tab separates the columns because a profile name may hold spaces.
    for (const auto& name : profiles.profileNames())
        std::printf("%s\t%s\n", name.c_str(), profiles.profileByName(name)->custom ? "custom" : "built-in");
    return 0;
}

// Cheap checks come first: options, profile and printer are settled before the STL is read and a
// job is made. The job is then driven to its end in this thread, and its G-code can be copied to
// --out, sent to a printer with --print-on, or both, in that order.
int commandSlice(const std::map<std::string, std::string>& opts, const std::vector<std::string>& words) {
    auto get = [&](const char* k) {
        auto it = opts.find(k);
        return it == opts.end() ? std::string() : it->second;
    };
    const std::string stl = get("stl"), profileName = get("profile");
    if (!words.empty() || stl.empty() || profileName.empty()) return usage();
    uint16_t port = 0;
    if (!portOption(opts, port)) return usage();

    printing::PrintProfilesManager profiles(KVQ_RESOURCE_DIR, printing::localDataRoot());
    printing::PrintProfile* profile = profiles.profileByName(profileName);
    if (!profile) {
        std::fprintf(stderr, "kvqprint: no profile \"%s\"; known profiles:\n", profileName.c_str());
        for (const auto& n : profiles.profileNames()) std::fprintf(stderr, "  %s\n", n.c_str());
        return 1;
    }
    printing::PrinterManagerOptions o;
    o.port = port;
    o.startPollTimer = false;
    o.resourceDir = KVQ_RESOURCE_DIR;
    printing::PrinterManager manager(o);
    std::string printerName = get("printer");
    // Used when --printer is absent or "default"; any other name must be one of the predefined
    // printers and replaces this record.
    printing::PrinterRecord printer = printing::defaultKelmPrinter("Kelm", "Disconnected");
    if (!printerName.empty() && printerName != "default") {
        auto found = manager.readPrinterProfile(printerName);
        if (!found) {
            std::fprintf(stderr, "kvqprint: no predefined printer \"%s\"; known printers:\n", printerName.c_str());
            for (const auto& n : manager.predefinedPrinterNames) std::fprintf(stderr, "  %s\n", n.c_str());
            return 1;
        }
        printer = *found;
    }
    std::vector<float> triangles;
    if (!readTriangles(stl, triangles)) return 1;

    int index = manager.createJob(profiles.settingsJsonForSlicing(*profile, printer));
    std::shared_ptr<printing::PrintJob> job;
    {
        // The lock covers only the lookup. The shared pointer keeps the job alive afterwards, and
        // at() throws if the index is not in the list.
        std::lock_guard<std::mutex> lock(manager.jobsMutex);
        job = manager.jobs.at(static_cast<size_t>(index));
    }
    // Moved, not copied, as a large model holds many floats; the local vector must not be read
    // after this.
    job->triangles = std::move(triangles);
    job->sliceFor(printer, job->settingsJson);
    job->profileName = profileName;
    // The file's coordinates are the bed's: what the program would not print is not sliced here.
    if (!job->refuseUnlessItFits(printer, printing::printBedRim())) {
        const ovu::Translations texts(KVQ_RESOURCE_DIR "/langfile.txt", "en");
        // errorText is looked up in the language file before it is printed, here in English.
        std::fprintf(stderr, "kvqprint: %s does not fit %s: %s\n", stl.c_str(), printer.myPrinterName.c_str(),
                     texts.translate(job->errorText).c_str());
        return 1;
    }
    std::string last;
    long turns = 0;
    for (;;) {
        std::string name = job->stateName();
        std::string shown = name + " (" + std::to_string(job->state.load()) + ", " + std::to_string(job->subStep) + ")";
        // A line is printed only when the state or its sub-step differs from the last one shown,
        // so a long step gives one line. This comes before the end test, so the final state is
        // shown too.
        if (shown != last) std::printf("%s\n", shown.c_str());
        last = shown;
        int s = job->state.load();
        // These two states are the loop's only ways out: sliced goes on to the results below,
        // error ends in the failure message.
        if (s == printing::kJobSliced || s == printing::kJobError) break;
        manager.advanceNextJob();
        ++turns;
        // Nothing else to do here: sleep until the export or the slicer has ended.
        job->waitForTask();
    }
    std::printf("job turns: %ld\n", turns);
    if (job->state.load() != printing::kJobSliced) {
        // The slicer's own words, or the job's why (logged above) when it said nothing.
        std::fprintf(stderr, "kvqprint: slicing failed%s%s\n", job->slicerMessage.empty() ? "" : ": ",
                     job->slicerMessage.c_str());
        return 1;
    }
    std::error_code ec;
    // The error_code form does not throw. On failure it returns the largest value of its type,
    // which is why the print below shows 0 when ec is set.
    auto size = std::filesystem::file_size(job->gcodePath, ec);
    std::printf("print time: %.0f s\nfilament volume: %.1f mm^3\ngcode: %s (%llu bytes)\n", job->printTime,
                static_cast<double>(job->filamentVolume), job->gcodePath.c_str(),
                static_cast<unsigned long long>(ec ? 0 : size));
    if (std::string out = get("out"); !out.empty()) {
        // An existing file of that name is overwritten. The job's own G-code stays where it is, so
        // --print-on can still use it afterwards.
        std::filesystem::copy_file(job->gcodePath, out, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) {
            std::fprintf(stderr, "kvqprint: cannot write %s: %s\n", out.c_str(), ec.message().c_str());
            return 1;
        }
        std::printf("written: %s\n", out.c_str());
    }
    if (std::string key = get("print-on"); !key.empty()) {
        // A key may be given with or without its prefix: "Kelm-12" and "12" both become "12".
        // rfind with position 0 tests the start of the string only.
        printing::PrinterRecord target = printing::defaultKelmPrinter("Kelm", key.rfind("Kelm-", 0) == 0 ? key.substr(5) : key);
        std::string why;
        // The printer gets a duplicate of the sliced job made for the target. One test of the
        // lookup below covers the failure, and why, when filled, gives the reason.
        std::string copyId = manager.duplicateJob(job->uuid, target, &why);
        auto copy = manager.findJob(copyId);
        if (!copy) {
            std::fprintf(stderr, "kvqprint: the sliced job could not be printed: %s\n",
                         why.empty() ? "it is not sliced" : why.c_str());
            return 1;
        }
        printing::QTRLinkesponce r = manager.linkQueue.take(manager.startJob(target, copy));
        std::printf("kelmstart %s on %s: %s\n", copyId.c_str(), target.key().c_str(),
                    r.error.empty() ? r.reply.c_str() : r.error.c_str());
        // The exchange can succeed while the printer refuses the job, so a reply that holds the
        // word "error" in quotes also ends with 1. The line above has already printed it.
        if (!r.error.empty() || r.reply.find("\"error\"") != std::string::npos) return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Set up before any command runs, so that a message meant for a box appears in the terminal.
    platform::useConsoleMessageBoxes("kvqprint");
    setLogToConsole(false);
    if (argc < 2) return usage();
    std::string sub = argv[1];
    // These three take their words unparsed, because parseArgs gives each option one value: "--bed
    // round 65 130" would become bed = "round" with 65 and 130 as loose words.
    if (sub == "gcode-stats") return commandGCodeStats(argc - 2, argv + 2);
    if (sub == "preview") return commandPreview(argc - 2, argv + 2);
    if (sub == "settings-window") return commandSettingsWindow(argc - 2, argv + 2);
    std::map<std::string, std::string> opts;
    std::vector<std::string> words;
    if (!parseArgs(argc, argv, 2, opts, words)) return 2;
    if (sub == "link") return commandLink(opts, words);
    if (sub == "printers") return commandPrinters(opts, words);
    if (sub == "slice") return commandSlice(opts, words);
    // profiles takes no words, but options given to it are ignored.
    if (sub == "profiles") return words.empty() ? commandProfiles() : usage();
    return usage();
}
