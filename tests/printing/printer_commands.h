#pragma once
// What the printing windows' tests read back from the simulated printer service.
#include <rapidjson/document.h>

#include <string>
#include <vector>

#include "printing/printer_manager.h"
#include "printing_test_util.h"

namespace printing_test {

// The printer commands among the service's request bodies: "command", "command data", and a
// start as "kelmstart uuid"; status polls and the double's own "sim." requests left out.
inline std::vector<std::string> printerCommands(const std::vector<std::string>& bodies) {
    std::vector<std::string> out;
    for (const auto& body : bodies) {
        rapidjson::Document d;
        d.Parse(body.c_str());
        if (d.HasParseError() || !d.IsObject() || !d.HasMember("command") || !d["command"].IsString()) continue;
        std::string c = d["command"].GetString();
        if (c == "kelmprops" || c.rfind("sim.", 0) == 0) continue;
        std::string data = d.HasMember("data") && d["data"].IsString() ? d["data"].GetString() : "";
        std::string job = d.HasMember("jobuuid") && d["jobuuid"].IsString() ? d["jobuuid"].GetString() : "";
        if (c == "kelmstart")
            out.push_back(c + " " + job);
        else
            out.push_back(data.empty() ? c : c + " " + data);
    }
    return out;
}

// True once every link request pushed so far has reached the service.
inline bool linkQueueSettles(printing::PrinterManager* manager) {
    return waitUntil([&] {
        for (int i = 0; i < 4096; ++i)
            if (manager && manager->linkQueue.holds(i) && !manager->linkQueue.isReady(i)) return false;
        return true;
    });
}

}  // namespace printing_test
