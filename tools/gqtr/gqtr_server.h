#pragma once
// The link protocol server around a Simulation: one frame per connection on 127.0.0.1,
// with faults that tests arm for the next replies.
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gqtr_sim.h"

namespace gqtr {

enum class Fault {
    Delay,           // reply after ms
    Hang,            // accept, read, never reply (until released or stopped)
    CloseAfterAccept,
    Chunked,         // reply written in chunk-byte pieces, ms apart
    WrongMagic,
    LenZero,
    LenFFFFFFFF,
    Len7FFFFFFF,
    InvalidJson,
    WrongTypes,
    MissingPrinter,
    Reply,           // the given reply text in place of the service's own
};

bool faultFromName(const std::string& name, Fault& out);

class Server {
public:
    explicit Server(const SimOptions& options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds 127.0.0.1 on the port (0: any free port). False when the port is taken.
    bool listen(std::string& error);
    uint16_t port() const { return port_; }
    // Serves until "quitwhendone" finds every printer idle, or stop(). Returns the exit code.
    int run();
    void startThread();
    void stop();

    void addFault(Fault kind, int count, int ms = 0, int chunk = 1);
    // The next count requests are answered with text, whatever they ask.
    void addReplyFault(const std::string& text, int count);
    void releaseHung();
    void advance(double seconds);
    std::vector<SimPrinter> printers();
    std::vector<std::string> requests();
    bool exited();

private:
    struct ArmedFault {
        Fault kind;
        int count;
        int ms;
        int chunk;
        std::string text;
    };
    void serveOne(int fd);
    bool nextFault(ArmedFault& out);
    void logRequest(const std::string& body);

    SimOptions options_;
    Simulation sim_;
    std::mutex mutex_;
    int listenFd_ = -1;
    int wakeRead_ = -1, wakeWrite_ = -1;
    uint16_t port_ = 0;
    std::deque<ArmedFault> faults_;
    std::vector<int> hung_;
    std::vector<std::string> requests_;
    std::thread thread_;
    bool stopping_ = false;
    bool exited_ = false;
    uint64_t lastMs_ = 0;
};

}  // namespace gqtr
