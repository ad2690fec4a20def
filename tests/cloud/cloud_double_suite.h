#pragma once
// A test suite sharing one web-service double, reset before each test with the configuration pointing at it.
#include <gtest/gtest.h>

#include "cloud/cloud_config.h"
#include "cloud_double_fixture.h"

class CloudDoubleSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        double_ = new CloudDouble;
        ASSERT_TRUE(double_->start()) << "the cloud double did not start";
    }
    static void TearDownTestSuite() {
        delete double_;
        double_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(double_);
        ASSERT_TRUE(double_->control("{\"reset\":true}"));
        setCloudConfig(double_->config());
    }
    void TearDown() override { setCloudConfig(CloudConfig()); }

    static inline CloudDouble* double_ = nullptr;
};
