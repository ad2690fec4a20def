/*
 * Answers the link protocol's JSON requests for a set of simulated printers and plays their G-code
 * back over simulated time. A request enters through handle(), which checks it and changes one
 * printer's state. Time moves only through advance(), which cuts it into small steps; each step
 * heats, boots, starts, stops or prints, and execute() gives the effect and duration of a G-code
 * line. Status queries also change state, because they count down a stop. Nothing here takes a
 * lock, so a caller with several threads must let one call finish before the next.
 */
#include "gqtr_sim.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

namespace gqtr {

// The job a printer reports before its first start, after kelmclear, and while it runs G-code sent
// directly with sendgcodebymultiline.
const char* const kNoJob = "00000000-0000-0000-0000-000000000000";

namespace {

// Where nozzle and bed settle when their target is 0, which means the heater is off.
constexpr double kAmbient = 20.0;
constexpr double kHeatRate = 10.0;  // degrees per simulated second
constexpr double kBedRate = 5.0;

// Accepts the text only if all of it is a number: "1.5" passes, while "1.5x", " 1.5" and empty
// text fail. "inf" and "nan" do parse, so callers that need a finite value test for it themselves.
bool parseNumber(const std::string& s, double& out) {
    const char* b = s.data();
    const char* e = b + s.size();
    auto r = std::from_chars(b, e, out);
    return r.ec == std::errc() && r.ptr == e;
}

// Moves value toward goal and lands exactly on it once it is within one step, so it does not swing
// around the goal. From 20 toward 200 at rate 10 with dt 0.25 the result is 22.5.
double approach(double value, double goal, double rate, double dt) {
    double step = rate * dt;
    if (std::fabs(goal - value) <= step) return goal;
    return value + (goal > value ? step : -step);
}

// A file that cannot be opened gives empty text, the same as an empty file; handle() refuses both.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Keeps blank lines, so that indexes match the lines of the file, and drops every carriage return.
// "a\r\n\nb\n" gives "a", "" and "b"; the final newline adds no extra entry.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string cur;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else if (c != '\r') {
            cur += c;
        }
    }
    if (!cur.empty()) lines.push_back(cur);
    return lines;
}

// The word and its parameters of one G-code line, comments removed.
struct Words {
    std::string code;
    std::vector<std::pair<char, double>> params;
    bool has(char c) const {
        return std::any_of(params.begin(), params.end(), [c](const auto& p) { return p.first == c; });
    }
    // The first of several equal letters wins, and dflt stands in for a letter that is absent.
    double get(char c, double dflt) const {
        for (const auto& p : params)
            if (p.first == c) return p.second;
        return dflt;
    }
};

// Splits on whitespace, so words must be separated. "g1 x10 F600 ; move" becomes code G1 with X=10
// and F=600. A blank or comment-only line leaves the code empty, which execute() treats as taking
// no time.
Words parseLine(const std::string& line) {
    Words w;
    std::string text = line.substr(0, line.find(';'));
    std::istringstream in(text);
    std::string tok;
    while (in >> tok) {
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(tok[0])));
        if (w.code.empty()) {
            w.code = tok;
            std::transform(w.code.begin(), w.code.end(), w.code.begin(), ::toupper);
            continue;
        }
        double v = 0;
        // A letter without a valid number is dropped, so has() is false for it and the move keeps
        // the old value.
        if (tok.size() > 1 && parseNumber(tok.substr(1), v)) w.params.emplace_back(c, v);
    }
    if (w.code == "G00") w.code = "G0";
    if (w.code == "G01") w.code = "G1";
    return w;
}

// A missing member and one of another type both read as empty text. The explicit length keeps
// embedded NUL characters, which onePathComponent() looks for.
std::string jsonText(const rapidjson::Value* v) {
    if (!v || !v->IsString()) return std::string();
    return std::string(v->GetString(), v->GetStringLength());
}

// The job identifier becomes part of a file name. A slash would lead to another folder, and a NUL
// would cut the path short when it is passed as a C string.
bool onePathComponent(const std::string& s) {
    return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos &&
           s.find('\0') == std::string::npos;
}

}  // namespace

std::vector<std::string> splitArgs(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    std::string t;
    while (in >> t) out.push_back(t);
    return out;
}

// Writes each option to out as it is read, so after a failure the options before the bad one are
// already stored. When an option is repeated, the later value replaces the earlier one.
bool parseOptions(const std::vector<std::string>& args, SimOptions& out, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as the value, whatever it looks like, and moves i past it so
        // that the loop does not read it as an option.
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            v = args[++i];
            return true;
        };
        std::string v;
        if (a == "--control") {
            out.control = true;
        } else if (a == "--port") {
            if (!value(v)) return false;
            unsigned port = 0;
            auto r = std::from_chars(v.data(), v.data() + v.size(), port);
            // Parsing into an unsigned type refuses a minus sign, and the pointer test refuses
            // trailing text. Port 0 is allowed and asks for any free port.
            if (r.ec != std::errc() || r.ptr != v.data() + v.size() || port > 65535) {
                error = "bad port: " + v;
                return false;
            }
            out.port = static_cast<uint16_t>(port);
        } else if (a == "--speed") {
            if (!value(v)) return false;
            double s = 0;
            // Written as !(s > 0) rather than s <= 0 so that NaN is refused too.
            if (!parseNumber(v, s) || !(s > 0) || !std::isfinite(s)) {
                error = "bad speed: " + v;
                return false;
            }
            out.speed = s;
        } else if (a == "--printers") {
            if (!value(v)) return false;
            out.printers.clear();
            std::string cur;
            // The added comma flushes the last name. Empty names are skipped: "A1,,B2" gives two
            // printers, and "," gives none and is refused.
            for (char c : v + ",") {
                if (c == ',') {
                    if (!cur.empty()) out.printers.push_back(cur);
                    cur.clear();
                } else {
                    cur += c;
                }
            }
            if (out.printers.empty()) {
                error = "no printers given";
                return false;
            }
        } else if (a == "--log") {
            if (!value(out.logPath)) return false;
        } else {
            error = "unknown option: " + a;
            return false;
        }
    }
    return true;
}

Simulation::Simulation(const std::vector<std::string>& ids) {
    for (const auto& id : ids) {
        SimPrinter p;
        p.id = id;
        printers_.push_back(p);
    }
}

// The pointer goes into printers_, which grows only in the constructor, so it stays valid for the
// whole request. With duplicate ids the first printer is found.
SimPrinter* Simulation::find(const std::string& id) {
    for (auto& p : printers_)
        if (p.id == id) return &p;
    return nullptr;
}

bool Simulation::anyBusy() const {
    return std::any_of(printers_.begin(), printers_.end(), [](const SimPrinter& p) { return p.busy(); });
}

// Executes one line's effect; returns how long it takes in simulated seconds.
double Simulation::execute(SimPrinter& p, const std::string& line, bool dryRun) {
    // The line takes effect at once and the returned time is waited out afterwards, so a position
    // is already the end point while the move is still running. A dry run also changes position,
    // feed and mode in p, so it needs a copy.
    Words w = parseLine(line);
    if (w.code == "G0" || w.code == "G1") {
        // F is per minute and stays in force for later moves; zero or negative values leave the
        // old feed.
        if (w.has('F') && w.get('F', 0) > 0) p.feed = w.get('F', p.feed);
        double nx = p.x, ny = p.y, nz = p.z, ne = p.e;
        if (p.relative) {
            nx += w.get('X', 0), ny += w.get('Y', 0), nz += w.get('Z', 0), ne += w.get('E', 0);
        } else {
            nx = w.get('X', p.x), ny = w.get('Y', p.y), nz = w.get('Z', p.z), ne = w.get('E', p.e);
        }
        double d = std::sqrt((nx - p.x) * (nx - p.x) + (ny - p.y) * (ny - p.y) + (nz - p.z) * (nz - p.z));
        // A move without travel is timed by its filament length, so a pure extrusion or retraction
        // still takes time.
        if (d == 0) d = std::fabs(ne - p.e);
        p.x = nx, p.y = ny, p.z = nz, p.e = ne;
        // 50 units at the default feed of 1500 run at 25 per second and take 2 seconds. Parameters
        // can parse as inf or nan; such a move counts as taking no time.
        double t = d / (p.feed / 60.0);
        return std::isfinite(t) ? t : 0.0;
    }
    // P is in milliseconds and wins over S, which is in seconds: P500 waits 0.5 seconds.
    if (w.code == "G4") return w.has('P') ? w.get('P', 0) / 1000.0 : w.get('S', 0);
    // Homes all three axes whatever letters are given, and takes a flat second.
    if (w.code == "G28") {
        p.x = p.y = p.z = 0;
        return 1.0;
    }
    if (w.code == "G90") p.relative = false;
    if (w.code == "G91") p.relative = true;
    if (w.code == "G92") {
        if (w.has('X')) p.x = w.get('X', 0);
        if (w.has('Y')) p.y = w.get('Y', 0);
        if (w.has('Z')) p.z = w.get('Z', 0);
        if (w.has('E')) p.e = w.get('E', 0);
    }
    // A dry run leaves out the heater commands, so printTime covers moves, dwells and homing but
    // no heating waits.
    if (dryRun) return 0.0;
    // M104 only sets the target, while M109 also waits. From 20 to 200 degrees takes 18 seconds at
    // kHeatRate, the same rate at which step() warms the nozzle.
    if (w.code == "M104" || w.code == "M109") {
        p.target = w.get('S', 0);
        if (w.code == "M109") return std::fabs(p.target - p.temperature) / kHeatRate;
    }
    if (w.code == "M140" || w.code == "M190") {
        p.bedTarget = w.get('S', 0);
        if (w.code == "M190") return std::fabs(p.bedTarget - p.bedTemperature) / kBedRate;
    }
    return 0.0;
}

// Runs every line on a copy, so the real printer does not move. The copy starts from the current
// position, feed and mode, which begin() does not reset. The empty Simulation is there only
// because execute() is a member function.
double Simulation::estimate(const SimPrinter& src) {
    SimPrinter p = src;
    double total = 0;
    Simulation none({});
    for (const auto& l : p.lines) total += none.execute(p, l, true);
    return total;
}

// The lines must be stored before estimate() reads them. An empty job goes straight to "finished".
// Position, feed and temperatures carry over from the previous job.
void Simulation::begin(SimPrinter& p, std::vector<std::string> lines, const std::string& uuid) {
    p.lines = std::move(lines);
    p.line = 0;
    p.lineLeft = -1;
    p.runTime = 0;
    p.printTime = estimate(p);
    p.jobuuid = uuid;
    p.lasterror.clear();
    p.status = p.lines.empty() ? "finished" : "printing";
}

void Simulation::step(SimPrinter& p, double dt) {
    // With the initial 2 seconds a printer shows "disconnected" until 1 second is left, then
    // "connecting", and "ready" at 0. A status other than those two is not overwritten.
    if (p.bootLeft > 0) {
        p.bootLeft = std::max(0.0, p.bootLeft - dt);
        if (p.status == "disconnected" || p.status == "connecting")
            p.status = p.bootLeft > 1.0 ? "disconnected" : p.bootLeft > 0 ? "connecting" : "ready";
    }
    p.temperature = approach(p.temperature, p.target > 0 ? p.target : kAmbient, kHeatRate, dt);
    p.bedTemperature = approach(p.bedTemperature, p.bedTarget > 0 ? p.bedTarget : kAmbient, kBedRate, dt);
    // A delayed kelmstart. The old status stays visible until the wait runs out; the new job gets
    // its first run time in the next step.
    if (p.beginLeft >= 0) {
        p.beginLeft -= dt;
        if (p.beginLeft > 0) return;
        p.beginLeft = -1;
        begin(p, std::move(p.waitingLines), p.waitingJob);
        // The vector was moved from, so it is cleared to a known state.
        p.waitingLines.clear();
        return;
    }
    // No G-code runs while a stop settles. This is the time limit; statusReply() can end the stop
    // sooner by using up stopReplies.
    if (p.stopReplies >= 0) {
        p.stopLeft -= dt;
        if (p.stopLeft <= 0) {
            p.stopReplies = -1;
            p.status = "ready";
            p.lines.clear();
        }
        return;
    }
    // A paused printer leaves here, after its temperatures have moved but before run time is
    // counted.
    if (p.status != "printing") return;
    p.runTime += dt;
    // One step may finish several short lines, and a long line may span many steps. With dt 0.25
    // and lines of 0.1, 0.1 and 0.2 seconds, two finish and the third has 0.15 left. A negative
    // lineLeft means not started, so each line is executed once.
    while (dt > 0 && p.line < p.lines.size()) {
        if (p.lineLeft < 0) p.lineLeft = execute(p, p.lines[p.line], false);
        if (p.lineLeft <= dt) {
            dt -= p.lineLeft;
            p.lineLeft = -1;
            ++p.line;
        } else {
            p.lineLeft -= dt;
            dt = 0;
        }
    }
    // p.line stays at the line count after the lines are dropped, so a finished printer still
    // reports how far it got.
    if (p.line >= p.lines.size()) {
        p.status = "finished";
        p.lines.clear();
    }
}

void Simulation::advance(double seconds) {
    // An infinite value would never be used up by the loop below, and NaN fails the first test.
    if (!(seconds > 0) || !std::isfinite(seconds)) return;
    // Small steps keep temperature waits and moves in step with each other.
    while (seconds > 0) {
        double dt = std::min(seconds, 0.25);
        seconds -= dt;
        time_ += dt;
        for (auto& p : printers_) step(p, dt);
    }
}

std::vector<Simulation::FaultRequest> Simulation::takeFaultRequests() {
    std::vector<FaultRequest> out;
    // Swapping empties the stored list, so a request is handed out only once.
    out.swap(faultRequests_);
    return out;
}

// Not a pure read: each call counts down the printers that are stopping. A printer left out by
// missingPrinter is skipped before its countdown.
std::string Simulation::statusReply(bool wrongTypes, bool missingPrinter) {
    rapidjson::StringBuffer sb;
    rapidjson::Writer<rapidjson::StringBuffer> w(sb);
    w.StartObject();
    w.Key("response");
    w.StartObject();
    w.Key("status");
    w.String("ok");
    w.Key("data");
    w.StartObject();
    bool first = true;
    for (auto& p : printers_) {
        if (missingPrinter && first) {
            first = false;
            continue;
        }
        first = false;
        std::string shown = p.status;
        // After a stop sets 2, two queries still show "printing" and bring the count to 0; the
        // third turns the printer "ready".
        if (p.stopReplies > 0) {
            --p.stopReplies;
            shown = "printing";
        } else if (p.stopReplies == 0) {
            p.stopReplies = -1;
            p.status = shown = "ready";
            p.lines.clear();
        }
        w.Key(p.id.c_str());
        w.StartObject();
        // Every value has a JSON type other than the one in the normal branch, and bedtemp is
        // absent.
        if (wrongTypes) {
            w.Key("printerstatus"), w.Int(5);
            w.Key("PrintTime"), w.Double(1.5);
            w.Key("RunTime"), w.StartArray(), w.EndArray();
            w.Key("currentgcodeline"), w.String("x");
            w.Key("extruder0temp"), w.String("hot");
            w.Key("jobuuid"), w.Bool(true);
            w.Key("lasterror"), w.StartObject(), w.EndObject();
        } else {
            w.Key("printerstatus"), w.String(shown.c_str());
            // Times go out as strings of whole seconds, cut rather than rounded: 12.9 becomes
            // "12". The line index below is a plain number.
            w.Key("PrintTime"), w.String(std::to_string(static_cast<long long>(p.printTime)).c_str());
            w.Key("RunTime"), w.String(std::to_string(static_cast<long long>(p.runTime)).c_str());
            w.Key("currentgcodeline"), w.Int(static_cast<int>(p.line));
            w.Key("extruder0temp"), w.Double(std::round(p.temperature * 10) / 10);
            w.Key("bedtemp"), w.Double(std::round(p.bedTemperature * 10) / 10);
            w.Key("jobuuid"), w.String(p.jobuuid.c_str());
            w.Key("lasterror"), w.String(p.lasterror.c_str());
        }
        w.EndObject();
    }
    w.EndObject();
    w.EndObject();
    w.EndObject();
    return std::string(sb.GetString(), sb.GetSize());
}

// Failures come back as an error reply, in the same envelope as success. Commands that need no
// printer are handled first, then the test commands, then those that look up kelmid.
std::string Simulation::handle(const std::string& body, bool control, bool wrongTypes, bool missingPrinter) {
    auto reply = [](const char* status, const std::string& message) {
        rapidjson::StringBuffer sb;
        rapidjson::Writer<rapidjson::StringBuffer> w(sb);
        w.StartObject();
        w.Key("response");
        w.StartObject();
        w.Key("status");
        w.String(status);
        if (!message.empty()) {
            w.Key("message");
            w.String(message.c_str());
        }
        w.EndObject();
        w.EndObject();
        return std::string(sb.GetString(), sb.GetSize());
    };
    auto refuse = [&](const std::string& why) { return reply("error", why); };

    rapidjson::Document doc;
    doc.Parse(body.data(), body.size());
    // FindMember needs an object, so any other root is refused before the lookups.
    if (doc.HasParseError() || !doc.IsObject()) return refuse("request is not a JSON object");
    auto member = [&doc](const char* k) -> const rapidjson::Value* {
        auto it = doc.FindMember(k);
        return it == doc.MemberEnd() ? nullptr : &it->value;
    };
    std::string command = jsonText(member("command"));
    std::string data = jsonText(member("data"));
    std::string jobuuid = jsonText(member("jobuuid"));
    std::string kelmid = jsonText(member("kelmid"));

    if (command == "kelmprops") return statusReply(wrongTypes, missingPrinter);
    if (command == "quitwhendone") {
        // Only records the wish; running prints go on, and the owner checks quitRequested() and
        // anyBusy().
        quitWhenDone_ = true;
        return reply("ok", "");
    }
    if (command.rfind("sim.", 0) == 0) {
        if (!control) return refuse("test commands need --control");
        // Here data is a bare number; the other test commands expect a JSON object written as text
        // inside data.
        if (command == "sim.advance") {
            double s = 0;
            if (!parseNumber(data, s) || s < 0 || !std::isfinite(s)) return refuse("bad seconds");
            advance(s);
            return reply("ok", "");
        }
        rapidjson::Document args;
        args.Parse(data.data(), data.size());
        if (args.HasParseError() || !args.IsObject()) return refuse("data is not a JSON object");
        auto arg = [&args](const char* k) -> const rapidjson::Value* {
            auto it = args.FindMember(k);
            return it == args.MemberEnd() ? nullptr : &it->value;
        };
        if (command == "sim.set") {
            SimPrinter* p = find(kelmid);
            if (!p) return refuse("unknown printer");
            // Ending the boot keeps step() from replacing a forced "disconnected" or "connecting".
            // Fields that are absent or of the wrong type are skipped, and the reply is still ok.
            if (auto* v = arg("status"); v && v->IsString()) p->status = v->GetString(), p->bootLeft = 0;
            if (auto* v = arg("lasterror"); v && v->IsString()) p->lasterror = v->GetString();
            if (auto* v = arg("temperature"); v && v->IsNumber()) p->temperature = v->GetDouble();
            if (auto* v = arg("beginAfter"); v && v->IsNumber() && v->GetDouble() >= 0) p->beginAfter = v->GetDouble();
            return reply("ok", "");
        }
        if (command == "sim.fault") {
            FaultRequest f;
            f.kind = jsonText(arg("kind"));
            if (auto* v = arg("count"); v && v->IsInt()) f.count = v->GetInt();
            if (auto* v = arg("ms"); v && v->IsInt()) f.ms = v->GetInt();
            if (auto* v = arg("chunk"); v && v->IsInt()) f.chunk = std::max(1, v->GetInt());
            faultRequests_.push_back(f);
            return reply("ok", "");
        }
        return refuse("unknown test command");
    }

    SimPrinter* p = find(kelmid);
    if (command != "kelmstart" && command != "kelmpause" && command != "kelmunpause" && command != "kelmstop" &&
        command != "kelmclear" && command != "sendgcodebymultiline")
        return refuse("unknown command");
    if (!p) return refuse("unknown printer");
    // Stricter than !busy(): a booting printer, or one given some other status by sim.set, is not
    // idle either. The status alone is not enough, since a printer with a waiting job may still
    // show "ready".
    bool idle = (p->status == "ready" || p->status == "finished") && p->stopReplies < 0 && p->beginLeft < 0;

    if (command == "kelmstart" || command == "sendgcodebymultiline") {
        if (!idle) return refuse("printer is not ready");
        std::string text;
        std::string uuid = kNoJob;
        if (command == "kelmstart") {
            if (!onePathComponent(jobuuid)) return refuse("bad job identifier");
            std::string path = data + "/" + jobuuid + ".stl.gcode";
            struct stat st{};
            if (data.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
                return refuse("no G-code for the job");
            text = readFile(path);
            if (text.empty()) return refuse("no G-code for the job");
            uuid = jobuuid;
        } else {
            text = data;
        }
        // The reply is ok at once although nothing prints yet. beginLeft makes the printer busy,
        // so a second start is refused meanwhile.
        if (command == "kelmstart" && p->beginAfter > 0) {
            p->waitingLines = splitLines(text);
            p->waitingJob = uuid;
            p->beginLeft = p->beginAfter;
            return reply("ok", "");
        }
        begin(*p, splitLines(text), uuid);
        return reply("ok", "");
    }
    if (command == "kelmpause") {
        // A stopping printer also has status "printing", hence the second test.
        if (p->status != "printing" || p->stopReplies >= 0) return refuse("printer is not printing");
        // lineLeft is kept, so after kelmunpause the print goes on in the middle of the line.
        p->status = "paused";
        return reply("ok", "");
    }
    if (command == "kelmunpause") {
        if (p->status != "paused") return refuse("printer is not paused");
        p->status = "printing";
        return reply("ok", "");
    }
    if (command == "kelmstop") {
        if ((p->status != "printing" && p->status != "paused") || p->stopReplies >= 0)
            return refuse("printer is not printing");
        // A paused printer shows "printing" too until the stop settles, after the status replies
        // or 5 simulated seconds, whichever comes first. Only the nozzle target is cleared; the
        // bed keeps its own.
        p->status = "printing";
        p->stopReplies = 2;
        p->stopLeft = 5.0;
        p->target = 0;
        return reply("ok", "");
    }
    // kelmclear
    if (p->busy()) return refuse("printer is busy");
    // Setting "ready" now would cut the boot short.
    if (p->bootLeft > 0) return refuse("printer is not ready");
    p->status = "ready";
    p->jobuuid = kNoJob;
    p->lasterror.clear();
    p->lines.clear();
    p->line = 0;
    return reply("ok", "");
}

}  // namespace gqtr
