#pragma once
// Simulated printer-link service: printers that boot, heat and play G-code back over
// simulated time, and the command handling of the link protocol.
#include <cstdint>
#include <string>
#include <vector>

namespace gqtr {

extern const char* const kNoJob;

struct SimOptions {
    uint16_t port = 53151;
    std::vector<std::string> printers{"A1"};
    double speed = 1.0;
    bool control = false;
    std::string logPath;
};

// Parses the command line (and GQTR_ARGS, already split). Returns false with a message.
bool parseOptions(const std::vector<std::string>& args, SimOptions& out, std::string& error);
std::vector<std::string> splitArgs(const std::string& text);

struct SimPrinter {
    std::string id;
    std::string status = "disconnected";
    std::string lasterror;
    double bootLeft = 2.0;  // seconds until "ready"
    double temperature = 20.0, target = 0.0;
    double bedTemperature = 20.0, bedTarget = 0.0;
    std::string jobuuid = kNoJob;
    std::vector<std::string> lines;
    size_t line = 0;
    double lineLeft = -1.0;  // time left on the current line; < 0 not started
    int stopReplies = -1;    // status replies still showing "printing" after a stop
    double stopLeft = 0.0;   // a stop also settles after this much time without status queries
    // A printer slow to take a print: it shows what it showed before for beginAfter seconds.
    double beginAfter = 0.0;
    double beginLeft = -1.0;  // time left before the print taken begins; < 0 none waiting
    std::string waitingJob;
    std::vector<std::string> waitingLines;
    double runTime = 0.0;
    double printTime = 0.0;
    double x = 0, y = 0, z = 0, e = 0, feed = 1500;
    bool relative = false;

    bool busy() const { return status == "printing" || status == "paused" || stopReplies >= 0 || beginLeft >= 0; }
};

class Simulation {
public:
    explicit Simulation(const std::vector<std::string>& ids);
    // Moves simulated time on by seconds.
    void advance(double seconds);
    // Handles one request body; returns the reply body. faultWrongTypes / faultMissing shape
    // the "kelmprops" reply.
    std::string handle(const std::string& body, bool control, bool faultWrongTypes, bool faultMissingPrinter);
    bool quitRequested() const { return quitWhenDone_; }
    bool anyBusy() const;
    const std::vector<SimPrinter>& printers() const { return printers_; }
    double now() const { return time_; }

    // A fault armed by "sim.fault" for the server to apply.
    struct FaultRequest {
        std::string kind;
        int count = 1;
        int ms = 0;
        int chunk = 1;
    };
    std::vector<FaultRequest> takeFaultRequests();

private:
    SimPrinter* find(const std::string& id);
    std::string statusReply(bool wrongTypes, bool missingPrinter);
    void step(SimPrinter& p, double dt);
    void begin(SimPrinter& p, std::vector<std::string> lines, const std::string& uuid);
    double execute(SimPrinter& p, const std::string& line, bool dryRun);
    static double estimate(const SimPrinter& p);

    std::vector<SimPrinter> printers_;
    double time_ = 0.0;
    bool quitWhenDone_ = false;
    std::vector<FaultRequest> faultRequests_;
};

}  // namespace gqtr
