// Simulated printer-link service: serves simulated printers on 127.0.0.1.
#include <cstdio>
#include <cstdlib>
#include <signal.h>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "gqtr_server.h"

int main(int argc, char** argv) {
    platform::useConsoleMessageBoxes("gqtr");
    // Otherwise writing to a pipe or socket whose reader has gone would end the process instead of
    // returning an error.
    signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args;
    // Arguments from the environment come first in the list, followed by those of the command
    // line.
    if (const char* env = std::getenv("GQTR_ARGS")) args = gqtr::splitArgs(env);
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    gqtr::SimOptions options;
    std::string error;
    if (!gqtr::parseOptions(args, options, error)) {
        std::fprintf(stderr, "GQTR: %s\n", error.c_str());
        return 2;
    }
    // The exit code is 2 for bad options and 1 when the port cannot be opened.
    gqtr::Server server(options);
    if (!server.listen(error)) {
        std::fprintf(stderr, "GQTR: cannot listen on 127.0.0.1:%u: %s\n", options.port, error.c_str());
        return 1;
    }
    return server.run();
}
