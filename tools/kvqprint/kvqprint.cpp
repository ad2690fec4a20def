// Developer command line of the printing subsystem: talks to a running link service.
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/log.h"
#include "printing/printer_manager.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage:\n"
                 "  kvqprint link [--port P] COMMAND [--data T] [--jobuuid U] [--kelmid K]\n"
                 "  kvqprint printers [--port P] [--polls N]\n");
    return 2;
}

bool parseInt(const std::string& s, int& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Splits "--name value" options from positional words.
bool parseArgs(int argc, char** argv, int first, std::map<std::string, std::string>& opts,
               std::vector<std::string>& words) {
    for (int i = first; i < argc; ++i) {
        std::string a = argv[i];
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
    auto get = [&](const char* k) {
        auto it = opts.find(k);
        return it == opts.end() ? std::string() : it->second;
    };
    printing::QTRLinkCommand cmd{words[0], get("jobuuid"), get("data"), get("kelmid")};
    printing::QTRLinkesponce r = printing::QTRLink(port).exchange(cmd);
    rapidjson::StringBuffer sb;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> w(sb);
    w.StartObject();
    w.Key("command"), w.String(r.command.c_str());
    w.Key("reply"), w.String(r.reply.data(), static_cast<rapidjson::SizeType>(r.reply.size()));
    w.Key("error"), w.String(r.error.c_str());
    w.EndObject();
    std::printf("%s\n", sb.GetString());
    return r.error.empty() ? 0 : 1;
}

int commandPrinters(const std::map<std::string, std::string>& opts, const std::vector<std::string>& words) {
    uint16_t port = 0;
    int polls = 1;
    if (!words.empty() || !portOption(opts, port)) return usage();
    if (auto it = opts.find("polls"); it != opts.end() && (!parseInt(it->second, polls) || polls < 0)) return usage();
    printing::PrinterManagerOptions o;
    o.port = port;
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
        w.Key("temperature"), w.Double(r->temperature);
        w.Key("currentGcodeLine"), w.Int(r->currentGcodeLine);
        w.Key("jobUuid"), w.String(r->jobUuid.c_str());
        w.Key("PrintTime"), w.String(r->PrintTime.c_str());
        w.Key("RunTime"), w.String(r->RunTime.c_str());
        w.Key("lastError"), w.String(r->lastError.c_str());
        w.EndObject();
    }
    w.EndObject();
    std::printf("%s\nselected: %s\n", sb.GetString(), m.selectedPrinterName().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    setLogToConsole(false);
    if (argc < 2) return usage();
    std::string sub = argv[1];
    std::map<std::string, std::string> opts;
    std::vector<std::string> words;
    if (!parseArgs(argc, argv, 2, opts, words)) return 2;
    if (sub == "link") return commandLink(opts, words);
    if (sub == "printers") return commandPrinters(opts, words);
    return usage();
}
