#pragma once
// An update check that never runs: whether it has a web service to ask decides whether a check
// is ever due.
#include <string>

#include "screens/update_dialog.h"

struct IdleUpdateCheck : UpdateCheck {
    explicit IdleUpdateCheck(bool withService) : service(withService) {}
    void start() override {}
    bool failed() const override { return false; }
    bool noConnection() const override { return false; }
    bool needsUpdate() const override { return false; }
    std::string manualUpdateUrl() const override { return std::string(); }
    bool hasService() const override { return service; }
    bool service;
};
