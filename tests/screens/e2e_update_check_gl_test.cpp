// The real program's start when the update check is due but no web-service address is configured
// (no cloud.json): there is nothing to ask, so no check runs and no update window or notice shows.
#include "kvq_build_paths.h"
#include <filesystem>

#include "e2e_program_fixture.h"

namespace {

class ProgramUpdateCheck : public ProgramE2e {};

TEST_F(ProgramUpdateCheck, WithoutAServiceAddressADueCheckShowsNothing) {
    // A returning user whose last check is long past (never): the check is due.
    const std::string common = xdg_->stateHome() + "/com.dravenholt.kvq";
    AppSettings saved{path(common), path(xdg_->dataHome())};
    saved.pip = 1;
    saved.updateCheckInterval = 7;
    saved.lastVersionCheck = 0;
    ASSERT_TRUE(saved.saveCommonSettings());
    ASSERT_FALSE(std::filesystem::exists(common + "/cloud.json"));

    startProgram();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(program_.waitForWindow("^Software update$", 4000), "") << "an update window opened\n"
                                                                     << program_.logText();
    const std::string log = program_.logText();
    EXPECT_EQ(log.find("Could not reach the update service"), std::string::npos) << log;
    EXPECT_TRUE(program_.screenshot(main_, shotPath("start-without-service-address")));
}

}  // namespace
