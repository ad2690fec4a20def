// Names and times of the recovered-documents rows.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>

#include <cstdlib>
#include <ctime>

#include "screens/recovered_documents_window.h"
#include "temp_xdg.h"

namespace {

// Pins the process to UTC for each test, since the expected texts are UTC clock times and would
// differ on a machine in another zone. TearDown puts the caller's TZ back for tests that run later
// in the same process.
class UtcZone : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        had_ = tz != nullptr;
        // Copied, because setenv below may invalidate the pointer getenv returned.
        if (tz) old_ = tz;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        // A TZ that was set but empty is restored as empty; only one that was absent is removed.
        if (had_) setenv("TZ", old_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    bool had_ = false;
    std::string old_;
};

constexpr int64_t k5March2024At0907 = 1709629620;  // 2024-03-05 09:07:00 UTC

}  // namespace

TEST(RecoveredNames, ATimeStampOfTwelveOrMoreDigitsIsDropped) {
    const struct {
        const char* file;
        const char* shown;
    } rows[] = {
        {"20240305090700-Robot.kvq", "Robot.kvq"},
        {"202403050907-Robot.kvq", "Robot.kvq"},          // twelve digits are enough
        {"20240305090700-My-Robot.kvq", "My-Robot.kvq"},  // only the first '-' counts
        {"12345-Robot.kvq", "12345-Robot.kvq"},           // too short for a stamp
        {"2024030509070a-Robot.kvq", "2024030509070a-Robot.kvq"},
        {"Robot.kvq", "Robot.kvq"},
        {"20240305090700-", ""},
        {"-Robot.kvq", "-Robot.kvq"},
    };
    for (const auto& r : rows) EXPECT_EQ(RecoveredDocumentsWindow::displayName(r.file), r.shown) << r.file;
}

// The rows count from 1704067200, midnight on 1 January 2024: 7200 s later is 2:00, 600 s later
// 0:10. 1735689599 is the last second of that year.
TEST_F(UtcZone, TimesHaveNoLeadingZerosButTheMinutesTwoDigits) {
    // Before, 2:00 showed as "2:0" and 9:07 as "9:7".
    const struct {
        int64_t seconds;
        const char* shown;
    } rows[] = {
        {k5March2024At0907, "5/3/2024, 9:07"},
        {1735689599, "31/12/2024, 23:59"},
        {1704074400, "1/1/2024, 2:00"},
        {1704067200, "1/1/2024, 0:00"},
        {1704067800, "1/1/2024, 0:10"},
    };
    for (const auto& r : rows) EXPECT_EQ(RecoveredDocumentsWindow::formatTime(r.seconds), r.shown) << r.seconds;
}

TEST_F(UtcZone, AFileTimeIsItsBirthOrElseItsLastChange) {
    TempDir dir;
    const std::string file = dir.file("20240305090700-Robot.kvq");
    writeFileOrDie(file, "x");
    // Access and modification time. utimensat cannot set the birth time, which stays at the file's
    // creation just now, so the two sources give different texts.
    const timespec times[2] = {{k5March2024At0907, 0}, {k5March2024At0907, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    // The struct keyword is needed because the function statx hides the type's name.
    struct statx sx {};
    // Success does not promise a birth time: stx_mask tells whether the file system supplied one.
    ASSERT_EQ(statx(AT_FDCWD, file.c_str(), 0, STATX_BTIME, &sx), 0);
    const std::string expected = (sx.stx_mask & STATX_BTIME)
                                     ? RecoveredDocumentsWindow::formatTime(sx.stx_btime.tv_sec)
                                     : std::string("5/3/2024, 9:7");
    EXPECT_EQ(RecoveredDocumentsWindow::formatFileTime(file), expected);
    EXPECT_EQ(RecoveredDocumentsWindow::formatFileTime(dir.file("missing.kvq")), "");
}
