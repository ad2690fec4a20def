// The real slicer from Debian with the generated built-in profiles.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "printing/print_files.h"
#include "printing/print_profiles.h"
#include "printing/printer_manager.h"
#include "printing/slicer_run.h"
#include "run_process.h"
#include "slicing_fixture.h"
#include "temp_xdg.h"

using namespace printing;

namespace {

const std::string kSlicer = slicerPathIn(KVQ_RESOURCE_DIR);
const char* const kBuiltins[] = {"Draft (PLA)", "Standard (PLA)", "High Quality (PLA)"};

// Largest distance from the origin of an extruding move from ";LAYER:0" on.
double farthestExtrusion(const std::string& gcode) {
    std::istringstream in(gcode);
    std::string line;
    bool started = false;
    double far = 0, x = 0, y = 0;
    while (std::getline(in, line)) {
        if (line.rfind(";LAYER:0", 0) == 0) started = true;
        if (line.rfind("G0", 0) != 0 && line.rfind("G1", 0) != 0) continue;
        std::istringstream words(line);
        std::string w;
        bool extrudes = false;
        while (words >> w) {
            if (w[0] == 'X') x = leadingNumber(w.substr(1));
            if (w[0] == 'Y') y = leadingNumber(w.substr(1));
            if (w[0] == 'E' && line.rfind("G1", 0) == 0) extrudes = true;
        }
        if (started && extrudes) far = std::max(far, std::hypot(x, y));
    }
    return far;
}

// A manager on the simulated service's port with the shipped resources and slicer.
PrinterManagerOptions managerOptions(const printing_test::Service& svc, const TempDir& dir) {
    PrinterManagerOptions o;
    o.port = svc.port();
    o.dataRoot = dir.file("data");
    o.resourceDir = KVQ_RESOURCE_DIR;
    o.linkServicePath = dir.file("none");
    o.startPollTimer = false;
    return o;
}

// A job of the committed cube on Kelm A1's bed with the profile's settings.
std::shared_ptr<PrintJob> cubeJob(PrinterManager& m, PrintProfilesManager& profiles, const PrintProfile& p) {
    const PrinterRecord kelm = defaultKelmPrinter("Kelm", "A1");
    const int index = m.createJob(profiles.settingsJsonForSlicing(p, kelm));
    std::shared_ptr<PrintJob> job = m.jobs.at(static_cast<size_t>(index));
    job->triangles = printing_test::cubeTriangles();
    job->offsetX = kelm.originX;
    job->offsetY = kelm.originY;
    return job;
}

// Turns the manager until the job is sliced or has failed; false when neither comes in time.
bool sliceToTheEnd(PrinterManager& m, const PrintJob& job, int timeoutMs) {
    return printing_test::waitUntil([&] {
        m.tick();
        return job.state.load() == kJobSliced || job.state.load() == kJobError;
    }, timeoutMs);
}

// The simulated service with booted printers, a manager on its port and the shipped profiles.
class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(svc.ok);
        svc.boot();
        manager = std::make_unique<PrinterManager>(managerOptions(svc, dir));
        profiles = std::make_unique<PrintProfilesManager>(KVQ_RESOURCE_DIR, dir.file("data"));
        standard = profiles->profileByName("Standard (PLA)");
        ASSERT_TRUE(standard);
    }
    TempDir dir;
    printing_test::Service svc;
    std::unique_ptr<PrinterManager> manager;
    std::unique_ptr<PrintProfilesManager> profiles;
    PrintProfile* standard = nullptr;
};

class RealSlicer : public ::testing::Test {
protected:
    void SetUp() override {
        profiles = std::make_unique<PrintProfilesManager>(KVQ_RESOURCE_DIR, dir.file("data"));
        ASSERT_TRUE(exportBinaryStlForSlicing(model(), printing_test::cubeTriangles(), 0, 0));
    }
    std::string model() const { return dir.file("cube.stl"); }
    SlicerRunResult slice(const std::string& settingsText) {
        writeFileOrDie(model() + ".json", settingsText);
        return runCuraEngine(kSlicer, model() + ".json", model());
    }
    TempDir dir;
    std::unique_ptr<PrintProfilesManager> profiles;
};

TEST_F(RealSlicer, GeneratedBuiltinsAreCompleteAndSlice) {
    const std::vector<std::vector<std::string>> paths = {
        {"resolution", "layer_height"}, {"resolution", "layer_height_0"},
        {"resolution", "line_width", "wall_line_width", "wall_line_width_0"},
        {"resolution", "line_width", "infill_line_width"}, {"resolution", "line_width", "skin_line_width"},
        {"resolution", "line_width", "initial_layer_line_width_factor"},
        {"shell", "wall_thickness", "wall_line_count"},
        {"shell", "top_bottom_thickness", "top_thickness", "top_layers"},
        {"shell", "top_bottom_thickness", "bottom_thickness", "bottom_layers"},
        {"infill", "infill_overlap", "infill_overlap_mm"}, {"infill", "infill_sparse_density", "infill_line_distance"},
        {"infill", "infill_pattern"}, {"material", "material_print_temperature"},
        {"material", "material_print_temperature_layer_0"}, {"material", "material_bed_temperature_layer_0"},
        {"material", "material_flow"}, {"material", "retraction_amount"},
        {"material", "retraction_speed", "retraction_retract_speed"}, {"speed", "speed_travel"},
        {"speed", "speed_layer_0", "speed_print_layer_0"}, {"speed", "speed_print", "speed_infill"},
        {"speed", "speed_print", "speed_support"}, {"speed", "speed_print", "speed_topbottom"},
        {"speed", "speed_print", "speed_wall", "speed_wall_0"}, {"speed", "speed_print", "speed_wall", "speed_wall_x"},
        {"speed", "skirt_brim_speed"}, {"travel", "retraction_hop_enabled"}, {"travel", "retraction_hop"},
        {"cooling", "cool_fan_enabled"}, {"cooling", "cool_fan_speed"}, {"cooling", "cool_fan_speed_0"},
        {"cooling", "cool_fan_full_at_height", "cool_fan_full_layer"}, {"cooling", "cool_min_layer_time"},
        {"cooling", "cool_min_speed"}, {"cooling", "cool_lift_head"}, {"support", "support_enable"},
        {"support", "support_type"}, {"support", "support_angle"},
        {"support", "support_infill_rate", "support_line_distance"}, {"support", "support_xy_distance"},
        {"support", "support_z_distance", "support_top_distance"}, {"platform_adhesion", "adhesion_type"},
        {"platform_adhesion", "skirt_line_count"}, {"platform_adhesion", "skirt_gap"},
        {"platform_adhesion", "brim_width", "brim_line_count"}, {"platform_adhesion", "raft_airgap"},
        {"platform_adhesion", "raft_margin"}, {"platform_adhesion", "raft_surface_layers"},
        {"machine_settings", "machine_start_gcode"},
    };
    const double heights[] = {0.3, 0.2, 0.1};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(kBuiltins[i]);
        PrintProfile* p = profiles->profileByName(kBuiltins[i]);
        ASSERT_TRUE(p);
        EXPECT_FALSE(p->custom);
        for (const auto& path : paths) EXPECT_TRUE(p->hasSetting(path)) << path.back();
        double v = 0;
        EXPECT_TRUE(p->number({"resolution", "layer_height"}, v));
        EXPECT_EQ(v, heights[i]);
        EXPECT_TRUE(p->number({"machine_settings", "material_diameter"}, v));
        EXPECT_EQ(v, 1.75);
        EXPECT_TRUE(p->number({"material", "material_print_temperature_layer_0"}, v));
        EXPECT_GE(v, 190);
        std::string text = p->toJsonText();
        EXPECT_EQ(text.find("\"metadata\""), std::string::npos);
        EXPECT_NE(text.find("\"machine_center_is_zero\": {"), std::string::npos);
        SlicerRunResult r = slice(profiles->settingsJsonForSlicing(*p, defaultKelmPrinter("Kelm", "A1")));
        EXPECT_EQ(r.exitStatus, 0) << r.output.substr(0, 400);
    }
    EXPECT_NE(readFileOrEmpty(KVQ_RESOURCE_DIR "/cura json files/default/NOTICE").find("LGPL-3.0"), std::string::npos);
}

TEST_F(RealSlicer, CubeStaysAtTheCentredOrigin) {
    PrintProfile* p = profiles->profileByName("Standard (PLA)");
    ASSERT_TRUE(p);
    SlicerRunResult r = slice(profiles->settingsJsonForSlicing(*p, defaultKelmPrinter("Kelm", "A1")));
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_NE(r.output.find("\nPrint time (s): "), std::string::npos);
    std::string gcode = readFileOrEmpty(model() + ".gcode");
    ASSERT_FALSE(gcode.empty());
    EXPECT_NE(gcode.find(";LAYER:0"), std::string::npos);
    double far = farthestExtrusion(gcode);
    EXPECT_GT(far, 10.0);
    EXPECT_LT(far, 30.0);  // a shift by half the bed would put it about 65 mm away
    EXPECT_NE(gcode.find("M109 S210"), std::string::npos);  // the start script's first-layer heat-up
}

TEST_F(RealSlicer, BadSettingsAndMissingModelFail) {
    // Missing or empty, the G-code is no result.
    auto gcodeBytes = [&] {
        std::error_code ec;
        auto n = std::filesystem::file_size(model() + ".gcode", ec);
        return ec ? 0u : n;
    };
    SlicerRunResult bad = slice("{\"settings\": ");
    EXPECT_NE(bad.exitStatus, 0);
    EXPECT_EQ(gcodeBytes(), 0u);

    PrintProfile* p = profiles->profileByName("Standard (PLA)");
    ASSERT_TRUE(p);
    std::filesystem::remove(model());
    SlicerRunResult missing = slice(profiles->settingsJsonForSlicing(*p, defaultKelmPrinter("Kelm", "A1")));
    EXPECT_NE(missing.exitStatus, 0);
    EXPECT_EQ(gcodeBytes(), 0u);
}

TEST_F(EndToEnd, SliceThenPrintOnTheSimulatedService) {
    PrinterManager& m = *manager;
    PrintProfile* p = standard;
    std::shared_ptr<PrintJob> job = cubeJob(m, *profiles, *p);
    std::vector<std::pair<int, int>> seen = {{job->state.load(), job->subStep}};
    ASSERT_TRUE(printing_test::waitUntil([&] {
        m.tick();
        std::pair<int, int> now{job->state.load(), job->subStep};
        if (now != seen.back()) seen.push_back(now);
        return now.first == kJobSliced || now.first == kJobError;
    }, 60000));
    // A finished export starts the slicer in the same step, and the report read ends the job's
    // slicing in the same step: (8, 5) and (3, 6) last no pass and are never seen.
    const std::vector<std::pair<int, int>> expected = {{8, 4}, {8, 2}, {2, 6}, {4, 6}};
    EXPECT_EQ(seen, expected);

    // The totals are the slicer's own report for the same files.
    std::filesystem::copy_file(job->stlPath, dir.file("again.stl"));
    SlicerRunResult again = runCuraEngine(slicerPathIn(KVQ_RESOURCE_DIR), job->stlPath + ".json", dir.file("again.stl"));
    double time = -1;
    float volume = -1;
    readSlicerReport(again.output, time, volume);
    EXPECT_GT(time, 0);
    EXPECT_EQ(job->printTime, time);
    EXPECT_EQ(job->filamentVolume, volume);

    // Print a copy on the simulated printer.
    while (!m.pollSlotReady()) std::this_thread::yield();
    m.pollStatus();
    auto printer = m.getPrinter("Kelm-A1");
    ASSERT_TRUE(printer);
    std::string copyId = m.duplicateJob(job->uuid, defaultKelmPrinter("Kelm", "A1"));
    ASSERT_NE(copyId, "");
    auto copy = m.findJob(copyId);
    int slot = m.startJob(*printer, copy);
    EXPECT_EQ(copy->state.load(), kJobPrinting);
    EXPECT_EQ(copy->printerKey, "Kelm-A1");
    auto reply = m.linkQueue.take(slot);
    EXPECT_EQ(reply.error, "");
    EXPECT_NE(reply.reply.find("\"ok\""), std::string::npos) << reply.reply;
    bool started = false;
    for (const auto& r : svc.server->requests())
        started = started || (r.find("\"kelmstart\"") != std::string::npos && r.find(copyId) != std::string::npos &&
                              r.find(m.jobFolder()) != std::string::npos);
    EXPECT_TRUE(started);
    EXPECT_GT(std::filesystem::file_size(m.jobFolder() + "/" + copyId + ".stl.gcode"), 0u);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(printing_test::waitUntil([&] { return !m.linkQueue.holds(0) || m.pollSlotReady(); }));
        m.pollStatus();
    }
    EXPECT_EQ(m.getPrinter("Kelm-A1")->status, "printing");
    EXPECT_EQ(m.getPrinter("Kelm-A1")->jobUuid, copyId);
}

// A layer height of -0.1 through the real slicer: from a profile file the program loads, it is
// refused before the slicer starts, named; from a hand-edited file that lost the settings' ranges,
// the slicer refuses it (it logs an error and exits 0 with a G-code of its end script only) and
// the job fails with the slicer's words. Either way nothing is left that a printer could be sent.
TEST_F(EndToEnd, ARefusedLayerHeightFailsNamedAndSendsNothing) {
    struct Case {
        const char* name;
        bool keepRange;
        const char* said;
        bool slicerRan;
    } cases[] = {
        {"Negative", true, "Layer Height (layer_height) is -0.1; the slicer accepts no less than 0.001.", false},
        {"NegativeUnbounded", false, "Layer height", true},
    };
    PrinterManager& m = *manager;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrintProfile edited(*standard);
        ASSERT_TRUE(edited.setNumber({"resolution", "layer_height"}, -0.1));
        std::string text = edited.toJsonText();
        if (!c.keepRange)
            for (const std::string bound : {"\"minimum_value\":", "\"maximum_value\":"})
                for (size_t at = text.find(bound); at != std::string::npos; at = text.find(bound, at))
                    text.replace(at, bound.size(), "\"" + bound.substr(1, bound.size() - 3) + "_was\":");
        writeFileOrDie(dir.file("data/customProfiles/") + c.name + ".json", text);
        PrintProfilesManager loaded(KVQ_RESOURCE_DIR, dir.file("data"));
        PrintProfile* p = loaded.profileByName(c.name);
        ASSERT_TRUE(p);
        std::shared_ptr<PrintJob> job = cubeJob(m, loaded, *p);
        ASSERT_TRUE(sliceToTheEnd(m, *job, 60000));
        EXPECT_EQ(job->state.load(), kJobError);
        EXPECT_EQ(job->errorText, "slicingFailed");
        EXPECT_NE(job->slicerMessage.find(c.said), std::string::npos) << job->slicerMessage;
        EXPECT_TRUE(job->gcodePath.empty());
        std::error_code ec;
        EXPECT_FALSE(std::filesystem::exists(job->stlPath + ".gcode", ec));
        // The slicer reads its settings from the job's settings file: none is written when the
        // job refuses the profile itself.
        EXPECT_EQ(std::filesystem::exists(job->stlPath + ".json", ec), c.slicerRan);
        // The print button's path: only a sliced job is copied to be sent.
        EXPECT_EQ(m.duplicateJob(job->uuid, defaultKelmPrinter("Kelm", "A1")), "");
    }
    for (const auto& r : svc.server->requests()) EXPECT_EQ(r.find("\"kelmstart\""), std::string::npos) << r;
}

// A profile file edited by hand sets the layer height and leaves the settings the definitions work
// out from it (the infill layer thickness, 0.2 mm as stored) as they were: the job slices or fails
// exactly as the slicer run directly on the same settings does. Fine layers go to a low block, so
// a thousandth of a millimetre stays a few hundred layers.
TEST_F(EndToEnd, DerivedSettingsAreWorkedOutSoAHandEditedProfileSlicesAsTheSlicerDoes) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::vector<std::string>, double>> edits;
    } cases[] = {
        {"Layer0001", {{{"resolution", "layer_height"}, 0.001}}},
        {"Layer002", {{{"resolution", "layer_height"}, 0.02}}},
        {"Layer0024", {{{"resolution", "layer_height"}, 0.024}}},
        {"Layer0025", {{{"resolution", "layer_height"}, 0.025}}},
        {"Layer03", {{{"resolution", "layer_height"}, 0.3}}},
        // The derived settings themselves, edited far from what they derive from.
        {"InfillLayer", {{{"infill", "infill_sparse_thickness"}, 0.02}}},
        {"SupportInfillLayer", {{{"resolution", "layer_height"}, 0.02}, {{"support", "support_infill_sparse_thickness"}, 1}}},
        {"NegativeLayer", {{{"resolution", "layer_height"}, -0.1}}},
    };
    PrinterManager& m = *manager;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrintProfile edited(*standard);
        for (const auto& [keys, v] : c.edits) ASSERT_TRUE(edited.setNumber(keys, v));
        writeFileOrDie(dir.file("data/customProfiles/") + c.name + ".json", edited.toJsonText());
        PrintProfilesManager loaded(KVQ_RESOURCE_DIR, dir.file("data"));
        PrintProfile* p = loaded.profileByName(c.name);
        ASSERT_TRUE(p);
        std::shared_ptr<PrintJob> job = cubeJob(m, loaded, *p);
        float top = 0;
        for (size_t i = 2; i < job->triangles.size(); i += 3) top = std::max(top, job->triangles[i]);
        for (size_t i = 2; i < job->triangles.size(); i += 3) job->triangles[i] *= 0.6f / top;

        // The slicer itself on the same model and settings.
        const std::string model = dir.file(std::string(c.name) + ".stl");
        ASSERT_TRUE(exportBinaryStlForSlicing(model, job->triangles, job->offsetX, job->offsetY));
        writeFileOrDie(model + ".json", job->settingsJson);
        const SlicerRunResult direct = runCuraEngine(kSlicer, model + ".json", model);
        std::string lower = direct.output;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const bool slicerSlices = direct.exitStatus == 0 && lower.find("[error]") == std::string::npos &&
                                  readFileOrEmpty(model + ".gcode").find("\n;LAYER:") != std::string::npos;

        ASSERT_TRUE(sliceToTheEnd(m, *job, 120000));
        EXPECT_EQ(job->state.load() == kJobSliced, slicerSlices) << job->slicerMessage;
        if (c.edits.front().second > 0) EXPECT_TRUE(slicerSlices) << direct.output.substr(0, 2000);
    }
}

// The real slicer that exits with an error (here it cannot read the model it is given): the job
// fails with the slicer's own error line as its reason, the one the slicing bar shows.
TEST_F(EndToEnd, ASlicerErrorExitShowsTheSlicersOwnWords) {
    PrinterManagerOptions o = managerOptions(svc, dir);
    o.exportStl = [](const std::string& path, const std::vector<float>&, float, float) {
        writeFileOrDie(path, "");
        return true;
    };
    PrinterManager m(o);
    std::shared_ptr<PrintJob> job = cubeJob(m, *profiles, *standard);
    ASSERT_TRUE(sliceToTheEnd(m, *job, 60000));
    EXPECT_EQ(job->state.load(), kJobError);
    EXPECT_EQ(job->errorText, "slicingFailed");
    EXPECT_EQ(job->slicerMessage, "Failed to load model: " + job->stlPath + ". (error number 0)");
    EXPECT_EQ(m.duplicateJob(job->uuid, defaultKelmPrinter("Kelm", "A1")), "");
}

// A model thinner than the first layer through the real slicer: it finishes without complaint but
// makes no layer, and the job fails saying why (the slicing bar shows that reason), with nothing
// left to send. A model one layer high still slices.
TEST_F(EndToEnd, AModelThinnerThanTheFirstLayerFailsSayingWhy) {
    PrinterManager& m = *manager;
    struct Case {
        float height;  // mm
        bool sliced;
    } cases[] = {{0.05f, false}, {0.01f, false}, {1.0f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        std::shared_ptr<PrintJob> job = cubeJob(m, *profiles, *standard);
        float top = 0;
        for (size_t i = 2; i < job->triangles.size(); i += 3) top = std::max(top, job->triangles[i]);
        ASSERT_GT(top, 0.f);
        for (size_t i = 2; i < job->triangles.size(); i += 3) job->triangles[i] *= c.height / top;
        ASSERT_TRUE(sliceToTheEnd(m, *job, 60000));
        if (c.sliced) {
            EXPECT_EQ(job->state.load(), kJobSliced);
            EXPECT_EQ(job->slicerMessage, "");
            continue;
        }
        EXPECT_EQ(job->state.load(), kJobError);
        EXPECT_EQ(job->errorText, "slicingFailed");
        EXPECT_NE(job->slicerMessage.find("thinner than the first layer"), std::string::npos) << job->slicerMessage;
        EXPECT_TRUE(job->gcodePath.empty());
        EXPECT_EQ(m.duplicateJob(job->uuid, defaultKelmPrinter("Kelm", "A1")), "");
    }
}

// A profile that leaves the model nothing (no shells, top, bottom or infill) slices to a skirt
// alone: refused, saying why, and never offered for printing. The slicer run directly on the job's
// own files is the oracle: the job is sliced exactly when that G-code has a section of the model.
TEST_F(EndToEnd, AProfileThatPrintsNothingOfTheModelIsRefusedSayingWhy) {
    PrinterManager& m = *manager;
    struct Case {
        const char* name;
        double shells, top, bottom, lineDistance;  // a line distance of 0: no infill
        bool sliced;
    } cases[] = {
        {"Nothing", 0, 0, 0, 0, false},
        {"InfillOnly", 0, 0, 0, 4, true},
        {"ShellsOnly", 2, 0, 0, 0, true},
        {"BottomOnly", 0, 0, 3, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrintProfile edited(*standard);
        ASSERT_TRUE(edited.setNumber({"shell", "wall_thickness", "wall_line_count"}, c.shells));
        ASSERT_TRUE(edited.setNumber({"shell", "top_bottom_thickness", "top_thickness", "top_layers"}, c.top));
        ASSERT_TRUE(edited.setNumber({"shell", "top_bottom_thickness", "bottom_thickness", "bottom_layers"}, c.bottom));
        ASSERT_TRUE(edited.setNumber({"infill", "infill_sparse_density", "infill_line_distance"}, c.lineDistance));
        writeFileOrDie(dir.file("data/customProfiles/") + c.name + ".json", edited.toJsonText());
        PrintProfilesManager loaded(KVQ_RESOURCE_DIR, dir.file("data"));
        PrintProfile* p = loaded.profileByName(c.name);
        ASSERT_TRUE(p);
        std::shared_ptr<PrintJob> job = cubeJob(m, loaded, *p);
        ASSERT_TRUE(sliceToTheEnd(m, *job, 60000));
        const std::string direct = dir.file(std::string(c.name) + ".stl");
        std::filesystem::copy_file(job->stlPath, direct);
        SlicerRunResult run = runCuraEngine(slicerPathIn(KVQ_RESOURCE_DIR), job->stlPath + ".json", direct);
        ASSERT_EQ(run.exitStatus, 0);
        std::istringstream gcode(readFileOrEmpty(direct + ".gcode"));
        bool skirt = false, model = false;
        for (std::string line; std::getline(gcode, line);) {
            if (line.rfind(";TYPE:", 0) != 0) continue;
            (line == ";TYPE:SKIRT" ? skirt : model) = true;
        }
        ASSERT_TRUE(skirt);
        ASSERT_EQ(model, c.sliced);
        EXPECT_EQ(job->state.load(), c.sliced ? kJobSliced : kJobError);
        if (c.sliced) continue;
        EXPECT_EQ(job->slicerMessage, kNoModelReason);
        EXPECT_TRUE(job->gcodePath.empty());
        std::error_code ec;
        EXPECT_FALSE(std::filesystem::exists(job->stlPath + ".gcode", ec));
        EXPECT_EQ(m.duplicateJob(job->uuid, defaultKelmPrinter("Kelm", "A1")), "");
    }
}

// A disk that fills while the slicer writes: the real slicer still exits 0 with its full report,
// but its G-code stops part-way. The slicer runs here under a file-size limit that fails its
// writes as a full disk does (EFBIG instead of ENOSPC; the signal ignored). Such a slice fails
// with the reason, leaves no G-code, and nothing can be copied for a printer. The slicer run
// directly without the limit is the oracle for the whole file.
TEST_F(EndToEnd, AGcodeCutShortByAFullDiskFailsAndIsNeverPrinted) {
    const std::string limited = dir.file("limited-slicer");
    writeFileOrDie(limited, "#!/bin/sh\ntrap '' XFSZ\nulimit -f \"$(cat '" + dir.file("blocks") +
                                "')\"\nexec '" + slicerPathIn(KVQ_RESOURCE_DIR) + "' \"$@\"\n");
    ::chmod(limited.c_str(), 0755);
    PrinterManagerOptions o = managerOptions(svc, dir);
    o.slicerPath = limited;
    const std::string settings = profiles->settingsJsonForSlicing(*standard, defaultKelmPrinter("Kelm", "A1"));
    const std::string model = dir.file("cube.stl");
    ASSERT_TRUE(exportBinaryStlForSlicing(model, printing_test::cubeTriangles(), 0, 0));
    writeFileOrDie(model + ".json", settings);
    writeFileOrDie(dir.file("blocks"), "unlimited");
    SlicerRunResult whole = runCuraEngine(slicerPathIn(KVQ_RESOURCE_DIR), model + ".json", model);
    ASSERT_EQ(whole.exitStatus, 0);
    const std::string wholeGcode = readFileOrEmpty(model + ".gcode");
    ASSERT_GT(wholeGcode.size(), 20000u);
    // Half the whole file fits: the limited slicer is cut short and still says it succeeded.
    writeFileOrDie(dir.file("blocks"), std::to_string(wholeGcode.size() / 2 / 512));
    SlicerRunResult cut = runCuraEngine(limited, model + ".json", model);
    ASSERT_EQ(cut.exitStatus, 0) << cut.output.substr(0, 400);
    const std::string cutGcode = readFileOrEmpty(model + ".gcode");
    ASSERT_LT(cutGcode.size(), wholeGcode.size());
    ASSERT_EQ(wholeGcode.compare(0, cutGcode.size(), cutGcode), 0);
    double wholeTime = -1, cutTime = -1;
    float volume = -1;
    readSlicerReport(whole.output, wholeTime, volume);
    readSlicerReport(cut.output, cutTime, volume);
    ASSERT_EQ(cutTime, wholeTime);  // the report says nothing of the failed writes

    PrinterManager m(o);
    std::shared_ptr<PrintJob> job = cubeJob(m, *profiles, *standard);
    ASSERT_TRUE(sliceToTheEnd(m, *job, 60000));
    EXPECT_EQ(job->state.load(), kJobError);
    EXPECT_EQ(job->slicerMessage, kCutShortReason);
    std::error_code ec;
    EXPECT_FALSE(std::filesystem::exists(job->stlPath + ".gcode", ec));
    EXPECT_EQ(m.duplicateJob(job->uuid, defaultKelmPrinter("Kelm", "A1")), "");
    for (const auto& r : svc.server->requests()) EXPECT_EQ(r.find("\"kelmstart\""), std::string::npos) << r;

    // With room again the same job slices whole.
    writeFileOrDie(dir.file("blocks"), "unlimited");
    m.sliceJob(job);
    ASSERT_TRUE(sliceToTheEnd(m, *job, 60000));
    EXPECT_EQ(job->state.load(), kJobSliced);
    const std::string again = readFileOrEmpty(job->gcodePath);
    ASSERT_GT(again.size(), 200u);
    EXPECT_EQ(again.substr(again.size() - 200), wholeGcode.substr(wholeGcode.size() - 200));
}

// The developer command line slices the committed cube through the job machine and sleeps while
// the export and the slicer run: a handful of job turns, not a spin for the slicer's whole run.
TEST(KvqprintSlice, SlicesTheCubeAndWaitsOnTheSlicer) {
    TempDir dir;
    TempXdg xdg;
    const std::string out = dir.file("cube.gcode");
    const ProcessResult run = runProcess({KVQ_BINARY_DIR "/tools/kvqprint", "slice", "--stl",
                                          KVQ_SOURCE_DIR "/tests/printing/data/cube_on_bed.stl", "--profile", "Draft (PLA)",
                                          "--out", out},
                                         60000);
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_NE(readFileOrEmpty(out).find(";LAYER:0"), std::string::npos);
    const size_t at = run.out.find("job turns: ");
    ASSERT_NE(at, std::string::npos) << run.out;
    const long turns = std::strtol(run.out.c_str() + at + 11, nullptr, 10);
    EXPECT_GT(turns, 0);
    EXPECT_LE(turns, 40) << "the command line polls the job instead of waiting for it";
}

// A profile the job refuses: the command line says which setting and why, not a text key.
TEST(KvqprintSlice, ARefusedSettingIsNamed) {
    TempDir dir;
    TempXdg xdg;
    {
        PrintProfilesManager profiles(KVQ_RESOURCE_DIR, localDataRoot());
        PrintProfile* draft = profiles.profileByName("Draft (PLA)");
        ASSERT_NE(draft, nullptr);
        PrintProfile bad(*draft);
        ASSERT_TRUE(bad.setNumber({"resolution", "layer_height_0"}, -0.1));
        ASSERT_TRUE(profiles.storeProfile("Bad first layer", bad.toJsonText(), true));
        ASSERT_TRUE(profiles.saveCustomProfile("Bad first layer"));
    }
    const ProcessResult run = runProcess({KVQ_BINARY_DIR "/tools/kvqprint", "slice", "--stl",
                                          KVQ_SOURCE_DIR "/tests/printing/data/cube_on_bed.stl", "--profile", "Bad first layer",
                                          "--out", dir.file("bad.gcode")},
                                         60000);
    EXPECT_EQ(run.exitStatus, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("kvqprint: slicing failed: Initial Layer Height (layer_height_0) is -0.1"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("slicingFailed"), std::string::npos) << run.err;
    std::error_code ec;
    EXPECT_FALSE(std::filesystem::exists(dir.file("bad.gcode"), ec));
}

// The command line slices only what the program would print on the default printer (round,
// 130 mm across and tall, 3 mm kept free at the edge): a model below the bed or past the build
// volume is refused with the reason, and no G-code is written.
TEST(KvqprintSlice, AModelOutsideThePrintersVolumeIsRefusedWithTheReason) {
    struct Case {
        const char* what;
        float across, tall, lift;  // the 20 mm cube scaled across and up, then lifted
        const char* said;
    };
    const Case cases[] = {
        {"half below the bed", 1, 1, -10, "A model reaches below the print bed."},
        {"wider than the usable bed", 4.5f, 1, 0, "A model does not fit on the print bed."},  // corners 63.6 out
        {"taller than the printer", 1, 6.55f, 0, "A model is taller than the printer can print."},  // 131 mm
    };
    const std::vector<float> cube = printing_test::readStlTriangles(KVQ_PRINTING_TEST_DIR "/data/cube_on_bed.stl");
    ASSERT_FALSE(cube.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        TempXdg xdg;
        std::vector<float> t = cube;
        for (size_t f = 0; f < t.size(); f += 12)
            for (size_t v = f + 3; v < f + 12; v += 3) {
                t[v] *= c.across;
                t[v + 1] *= c.across;
                t[v + 2] = t[v + 2] * c.tall + c.lift;
            }
        const std::string stl = dir.file("model.stl"), out = dir.file("model.gcode");
        ASSERT_TRUE(exportBinaryStlForSlicing(stl, t, 0, 0));
        const ProcessResult run = runProcess(
            {KVQ_BINARY_DIR "/tools/kvqprint", "slice", "--stl", stl, "--profile", "Draft (PLA)", "--out", out}, 60000);
        EXPECT_EQ(run.exitStatus, 1) << run.out << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        std::error_code ec;
        EXPECT_FALSE(std::filesystem::exists(out, ec));
    }
}

}  // namespace
