#pragma once
// A test whose engine reports go to a temporary error log, with the generator restarted.
#include <gtest/gtest.h>

#include "app/core/random.h"
#include "booleans/engine/error_log.h"
#include "temp_xdg.h"

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        programRandReseed(1);
        corkErrorLogResetForTest();
        setCorkErrorLogFolder(dir.path());
    }
    void TearDown() override { corkErrorLogResetForTest(); }
    std::string log() const { return readFileOrEmpty(dir.file("error_log.txt")); }
    TempDir dir;
};
