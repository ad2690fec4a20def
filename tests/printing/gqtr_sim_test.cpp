/*
 * Checks the simulated printer service at two levels. Most tests hand JSON request bodies straight
 * to a gqtr::Simulation and move its time with advance, so boot, heating and moves take no real
 * time; the quit test runs a whole service and sends it the same kind of commands. Time moves only
 * when a test advances it, but a status request is not a pure read: after a stop, the number of
 * reports decides when the printer becomes ready. The last test covers the parsing of the command
 * line options.
 */
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include "gqtr_server.h"
#include "gqtr_sim.h"
#include "printing_test_util.h"
#include "temp_xdg.h"

namespace {

// Drives a Simulation directly through request bodies.
struct Sim {
    explicit Sim(std::vector<std::string> ids = {"A1"}) : sim(ids) {}
    // Builds the request body and leaves out the fields whose argument is empty. Nothing is
    // escaped, so the arguments must not contain quotes or backslashes. The first flag given to
    // handle permits test commands such as sim.advance; the refusal test passes false there.
    std::string send(const std::string& command, const std::string& data = "", const std::string& jobuuid = "",
                     const std::string& kelmid = "A1") {
        std::string body = "{\"command\":\"" + command + "\"";
        if (!data.empty()) body += ",\"data\":\"" + data + "\"";
        if (!jobuuid.empty()) body += ",\"jobuuid\":\"" + jobuuid + "\"";
        if (!kelmid.empty()) body += ",\"kelmid\":\"" + kelmid + "\"";
        return sim.handle(body + "}", true, false, false);
    }
    bool ok(const std::string& reply) { return reply.find("\"status\":\"ok\"") != std::string::npos; }
    // The reported values of one printer in a status reply.
    struct Report {
        std::string status, jobuuid, runTime;
        int line = 0;
        double temp = 0;
    };
    // Sends a real kelmprops request, so each call counts as a status report for the simulation.
    // Keep the result in a variable when several values of one moment are needed. The id must be
    // one of the simulated printers, because rapidjson asserts on a missing member.
    Report report(const std::string& id = "A1") {
        rapidjson::Document d;
        std::string text = sim.handle(R"({"command":"kelmprops"})", true, false, false);
        d.Parse(text.c_str());
        const auto& p = d["response"]["data"][id.c_str()];
        return Report{p["printerstatus"].GetString(), p["jobuuid"].GetString(), p["RunTime"].GetString(),
                      p["currentgcodeline"].GetInt(), p["extruder0temp"].GetDouble()};
    }
    gqtr::Simulation sim;
};

TEST(SimulatedService, BootsThenPlaysAJobToTheEnd) {
    TempDir dir;
    const std::string uuid = "12345678-0000-4000-8000-000000000001";
    // The service looks for the job as <uuid>.stl.gcode in the folder given as data. After
    // heating, the moves take 11 s: 60 mm at 600 mm/min is 6 s, the pause is 2 s, and 60 mm back
    // at 1200 mm/min is 3 s.
    writeFileOrDie(dir.file(uuid + ".stl.gcode"), "G90\nM109 S200\nG1 X60 F600\nG4 P2000\nG1 X0 F1200 ; back\n");
    Sim s;
    EXPECT_EQ(s.report().status, "disconnected");
    // Booting passes through two states: still connecting after 1.5 s, ready after 2.5 s. A start
    // before that is refused.
    s.sim.advance(1.5);
    EXPECT_EQ(s.report().status, "connecting");
    EXPECT_FALSE(s.ok(s.send("kelmstart", dir.path(), uuid)));  // not ready yet
    s.sim.advance(1.0);
    EXPECT_EQ(s.report().status, "ready");

    // Refusals: a missing file, an empty file, a uuid that is not one path component.
    writeFileOrDie(dir.file("empty.stl.gcode"), "");
    EXPECT_FALSE(s.ok(s.send("kelmstart", dir.path(), "nope")));
    EXPECT_FALSE(s.ok(s.send("kelmstart", dir.path(), "empty")));
    EXPECT_FALSE(s.ok(s.send("kelmstart", dir.path(), "../" + uuid)));

    ASSERT_TRUE(s.ok(s.send("kelmstart", dir.path(), uuid)));
    EXPECT_FALSE(s.ok(s.send("kelmstart", dir.path(), uuid)));  // busy
    auto r = s.report();
    EXPECT_EQ(r.status, "printing");
    EXPECT_EQ(r.jobuuid, uuid);
    s.sim.advance(10);  // heating at 10 degrees a second
    r = s.report();
    // G90 is done and M109 holds the job at the second line until the target is reached. Ten
    // seconds add 100 degrees to a starting temperature above zero.
    EXPECT_EQ(r.line, 1);
    EXPECT_GT(r.temp, 100);
    s.sim.advance(12);  // heated, then 6 s of move
    EXPECT_GE(s.report().line, 2);
    EXPECT_EQ(s.report().status, "printing");
    // 32 s have now passed. Even when heated from 0 degrees, the job needs only 20 s + 11 s = 31
    // s.
    s.sim.advance(10);
    r = s.report();
    EXPECT_EQ(r.status, "finished");
    EXPECT_EQ(r.jobuuid, uuid);
    EXPECT_NE(r.runTime, "0");
}

TEST(SimulatedService, PauseStopAndClear) {
    TempDir dir;
    const std::string uuid = "12345678-0000-4000-8000-000000000002";
    // Each line is 10 mm at 600 mm/min, so one second per line.
    writeFileOrDie(dir.file(uuid + ".stl.gcode"), "G1 X10 F600\nG1 X20 F600\nG1 X30 F600\nG1 X40 F600\n");
    Sim s;
    s.sim.advance(3);
    ASSERT_TRUE(s.ok(s.send("kelmstart", dir.path(), uuid)));
    s.sim.advance(1.5);
    ASSERT_TRUE(s.ok(s.send("kelmpause")));
    int held = s.report().line;
    EXPECT_EQ(held, 1);
    s.sim.advance(5);
    EXPECT_EQ(s.report().status, "paused");
    EXPECT_EQ(s.report().line, held);
    ASSERT_TRUE(s.ok(s.send("kelmunpause")));
    s.sim.advance(1);
    EXPECT_GT(s.report().line, held);

    EXPECT_FALSE(s.ok(s.send("kelmclear")));  // busy
    ASSERT_TRUE(s.ok(s.send("kelmstop")));
    // After a stop the printer still reports printing for two status requests and is ready at the
    // third, with no time advanced. The repeated line is therefore needed; removing it or adding
    // another report changes the result.
    EXPECT_EQ(s.report().status, "printing");
    EXPECT_EQ(s.report().status, "printing");
    auto r = s.report();
    EXPECT_EQ(r.status, "ready");
    // The stopped job's uuid stays in the report until kelmclear removes it.
    EXPECT_EQ(r.jobuuid, uuid);
    ASSERT_TRUE(s.ok(s.send("kelmclear")));
    r = s.report();
    EXPECT_EQ(r.status, "ready");
    EXPECT_EQ(r.jobuuid, gqtr::kNoJob);
}

TEST(SimulatedService, TemperatureRampsAndGcodeRunsAsAShortJob) {
    Sim s;
    s.sim.advance(3);
    // M104 sets the target without waiting, so the short job ends while the heater still ramps: 5
    // s add about 50 degrees, and after 60 more the value rests at exactly 200.
    ASSERT_TRUE(s.ok(s.send("sendgcodebymultiline", "M104 S200")));
    double t0 = s.report().temp;
    s.sim.advance(5);
    double t1 = s.report().temp;
    EXPECT_GT(t1, t0);
    EXPECT_LT(t1, 200);
    s.sim.advance(60);
    EXPECT_EQ(s.report().temp, 200);
    EXPECT_EQ(s.report().status, "finished");
    // G-code sent this way has no uuid, so the finished job reports the value for no job.
    EXPECT_EQ(s.report().jobuuid, gqtr::kNoJob);
}

TEST(SimulatedService, RefusalsAndTestCommands) {
    Sim s;
    // The requests run in this order on one simulation while the table is built; the loop only
    // examines the replies.
    const std::pair<const char*, std::string> refused[] = {
        {"unknown command", s.send("kelmfly")},
        {"unknown printer", s.send("kelmpause", "", "", "ZZ")},
        {"pause while idle", s.send("kelmpause")},
        {"not JSON", s.sim.handle("{", true, false, false)},
        {"test command without control", s.sim.handle(R"({"command":"sim.advance","data":"5"})", false, false, false)},
        {"bad seconds", s.send("sim.advance", "soon")},
    };
    for (const auto& [name, reply] : refused) {
        SCOPED_TRACE(name);
        EXPECT_NE(reply.find("\"status\":\"error\""), std::string::npos) << reply;
        EXPECT_NE(reply.find("\"message\""), std::string::npos);
    }
    // Also shows that neither refused sim.advance moved the time: 5 seconds would have been enough
    // to finish booting.
    EXPECT_EQ(s.report().status, "disconnected");
}

TEST(SimulatedService, QuitWhenDoneWaitsForTheRunningJob) {
    TempDir dir;
    printing_test::Service svc;
    ASSERT_TRUE(svc.ok);
    svc.boot();
    const std::string uuid = "12345678-0000-4000-8000-000000000003";
    // 100 mm at 600 mm/min takes 10 s, so the 11 s advanced below finish the job.
    writeFileOrDie(dir.file(uuid + ".stl.gcode"), "G1 X100 F600\n");
    ASSERT_EQ(svc.send("kelmstart", dir.path(), "A1", uuid).error, "");
    // The quit request is accepted at once but must not cut off the job: the service goes on
    // answering until the job ends.
    ASSERT_EQ(svc.send("quitwhendone").error, "");
    EXPECT_EQ(svc.send("kelmprops").error, "");  // still serving
    EXPECT_FALSE(svc.server->exited());
    ASSERT_EQ(svc.send("sim.advance", "11").error, "");
    // The exit follows the reply to sim.advance rather than coming with it, so it is waited for.
    EXPECT_TRUE(printing_test::waitUntil([&] { return svc.server->exited(); }));

    // With no job running, the same request ends the service without any time being advanced.
    printing_test::Service idle;
    ASSERT_TRUE(idle.ok);
    ASSERT_EQ(idle.send("quitwhendone").error, "");
    EXPECT_TRUE(printing_test::waitUntil([&] { return idle.server->exited(); }));
}

TEST(SimulatedService, OptionsFromTheCommandLine) {
    gqtr::SimOptions o;
    std::string err;
    ASSERT_TRUE(gqtr::parseOptions(gqtr::splitArgs("--port 123 --printers A1,B2 --speed 20 --control --log /x"), o, err));
    EXPECT_EQ(o.port, 123);
    EXPECT_EQ(o.printers, (std::vector<std::string>{"A1", "B2"}));
    EXPECT_EQ(o.speed, 20);
    EXPECT_TRUE(o.control);
    EXPECT_EQ(o.logPath, "/x");
    // The cases cover a port above 65535, a speed of zero, a speed that is no number, a list
    // without a single printer, an unknown option and an option without its value.
    for (const char* bad : {"--port 70000", "--speed 0", "--speed x", "--printers ,", "--bogus", "--port"}) {
        SCOPED_TRACE(bad);
        // New options for each case, so nothing carries over from the one before.
        gqtr::SimOptions b;
        EXPECT_FALSE(gqtr::parseOptions(gqtr::splitArgs(bad), b, err));
    }
}

}  // namespace
