// Packing a kit folder and converting one for the design screen never follow a symbolic link:
// the kit would carry, or its conversion overwrite, another place's files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/archive/zip_extractor.h"
#include "meshtool_report.h"
#include "run_process.h"
#include "temp_xdg.h"
#include "unix_socket.h"

namespace fs = std::filesystem;

namespace {

void put(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    writeFileOrDie(path, text);
}

// A kit folder ("kit") beside a folder of another owner ("elsewhere"); each case replaces one
// of the kit's files or folders with a link into elsewhere.
struct KitWithLink {
    TempDir dir;
    std::string kit = dir.file("kit"), elsewhere = dir.file("elsewhere");
    explicit KitWithLink(const std::string& linked) {
        for (const char* f : {"icon.png", "cat/a.kvq", "cat/a.png", "top.kvq", "top.png"}) put(kit + "/" + f, "ours");
        put(elsewhere + "/secret", "SECRET");
        put(elsewhere + "/cat/a.kvq", "SECRET");
        put(elsewhere + "/cat/a.png", "SECRET");
        if (linked.empty()) return;
        fs::remove_all(kit + "/" + linked);
        fs::create_symlink(linked == "cat" ? elsewhere + "/cat" : elsewhere + "/secret", kit + "/" + linked);
    }
};

const char* kLinked[] = {"top.kvq", "icon.png", "cat/a.png", "cat"};

TEST(KitLinks, MeshtoolPackRefusesEveryLink) {
    {
        KitWithLink plain("");
        const ProcessResult r = runProcess({kMeshtool, "pack", plain.kit, plain.dir.file("kit.kvz")});
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_TRUE(fs::exists(plain.dir.file("kit.kvz")));
    }
    for (const char* linked : kLinked) {
        KitWithLink k(linked);
        const ProcessResult r = runProcess({kMeshtool, "pack", k.kit, k.dir.file("kit.kvz")});
        EXPECT_NE(r.exitStatus, 0) << linked;
        EXPECT_NE(r.err.find("symbolic link"), std::string::npos) << linked << ": " << r.err;
        EXPECT_FALSE(fs::exists(k.dir.file("kit.kvz"))) << linked << ": no package, not a part of one";
    }
}

TEST(KitLinks, MeshtoolPackRefusesPipesDevicesAndSocketsWithoutWaiting) {
    // Before, a FIFO in the kit folder held the pack for ever (opened before it was checked).
    for (const char* kind : {"fifo", "socket", "device"}) {
        KitWithLink k("");
        const std::string special = k.kit + "/cat/a.kvq";
        fs::remove(special);
        int listening = -1;
        if (std::string(kind) == "fifo") ASSERT_EQ(::mkfifo(special.c_str(), 0600), 0);
        if (std::string(kind) == "socket") ASSERT_GE(listening = boundUnixSocket(special, 1), 0);
        // A device node needs the right to make one; a test run without it covers the other two.
        if (std::string(kind) == "device" && ::mknod(special.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) != 0) continue;
        const ProcessResult r = runProcess({kMeshtool, "pack", k.kit, k.dir.file("kit.kvz")}, 20000);
        EXPECT_FALSE(r.timedOut) << kind;
        EXPECT_NE(r.exitStatus, 0) << kind;
        EXPECT_NE(r.err.find("cat/a.kvq: not a file (a pipe, a device or a socket is not packed)"), std::string::npos)
            << kind << ": " << r.err;
        EXPECT_FALSE(fs::exists(k.dir.file("kit.kvz"))) << kind;
        if (listening >= 0) ::close(listening);
    }
}

TEST(KitLinks, PackingAListRefusesALinkOnTheWay) {
    // The list may name a file below a linked folder: each folder on the way is checked too.
    KitWithLink k("cat");
    zip::ZipExtractor x;
    std::string error;
    EXPECT_FALSE(x.packSnapKitFolder(k.kit, {"icon.png", "cat/a.kvq"}, k.dir.file("kit.kvz"), error));
    EXPECT_NE(error.find("cat/a.kvq: a symbolic link is not packed"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(k.dir.file("kit.kvz")));
    EXPECT_FALSE(x.packSnapKitFolder(k.kit, {"../elsewhere/secret"}, k.dir.file("kit.kvz"), error));
}

TEST(KitLinks, DesignScreenConversionRefusesEveryLink) {
    // The design screen's kit command converts the folder first: a linked document would be
    // written through (the other place's file overwritten) and a linked model read from there.
    for (const char* linked : {"top.kvq", "icon.png", "cat/a.png", "cat", "top.obj", "cat/b.kvq"}) {
        KitWithLink k(std::string(linked) == "top.obj" ? "" : linked);
        if (std::string(linked) == "top.obj") fs::create_symlink(k.elsewhere + "/secret", k.kit + "/top.obj");
        put(k.kit + "/cat/b.obj", "v 0 0 0\n");
        zip::ZipExtractor x;
        std::vector<std::string> calls;
        x.converter = [&](const std::string& obj, const std::string& doc, void*) {
            calls.push_back(obj);
            writeFileOrDie(doc, "converted");
            return true;
        };
        x.iconMaker = [&](const std::string& doc, const std::string&, void*) {
            calls.push_back(doc);
            return true;
        };
        std::vector<std::string> files;
        std::string report;
        EXPECT_FALSE(x.convertSnapKitFolder(k.kit, files, report)) << linked;
        EXPECT_NE(report.find("is a symbolic link"), std::string::npos) << linked << ": " << report;
        EXPECT_EQ(readFileOrEmpty(k.elsewhere + "/secret"), "SECRET") << linked;
        EXPECT_EQ(readFileOrEmpty(k.elsewhere + "/cat/a.kvq"), "SECRET") << linked;
    }
}

}  // namespace
