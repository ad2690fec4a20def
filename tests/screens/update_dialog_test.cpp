// Which download addresses the update dialog opens.
#include <gtest/gtest.h>

#include "screens/update_dialog.h"

// Both lists are checked with EXPECT, so one wrong answer does not hide the others.
TEST(UpdateDownloadAddress, OnlyAbsoluteWebAddressesWithoutSpaces) {
    // The upper-case entry requires the scheme to match in any case.
    for (const char* ok : {"https://example.com/dl", "http://example.com", "HTTPS://Example.com/x?y=1"})
        EXPECT_TRUE(UpdateDialog::isWebAddress(ok)) << ok;
    // The entries with a space or line break have a valid scheme, so the prefix alone cannot
    // decide.
    for (const char* bad : {"", "javascript:x", "file:///etc/passwd", "https://", "http:/x", "ftp://example.com",
                            "https://a b", "https://a\nb", "mailto:a@b", "/usr/bin/xterm", "-https://x",
                            " https://example.com"})
        EXPECT_FALSE(UpdateDialog::isWebAddress(bad)) << bad;
}
