// A cache folder that cannot take a write (a full disk, here a file-size limit) never passes
// for a good sync or a network fault, and the server's changes come again at the next sync;
// a design of no bytes is never reported as uploaded. And what cloudtool and the library tell of a
// sign-in they cannot make, a folder another program holds, and the pictures they write.
#include "kvq_build_paths.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/stat.h>

#include "app/core/one_line_text.h"
#include "cloud/cloud_request.h"
#include "cloud/encodings.h"
#include "cloud/sync/cloud_task.h"
#include "cloud_sync_support.h"
#include "file_size_limit.h"
#include "log_capture.h"
#include "ovu/file_problem.h"
#include "ovu/translations.h"
#include "run_process.h"

namespace {

const std::string kCloudtool = std::string(KVQ_BINARY_DIR) + "/tools/cloudtool";

// What the program says, in English: cloudtool says it in the same words.
const ovu::Translations& programWords() {
    static const ovu::Translations texts(KVQ_RESOURCE_DIR "/langfile.txt", "en");
    return texts;
}

// Nine designs another device added to the library.
std::string designId(int i) { return "1111222233334444555566667777888" + std::to_string(i); }
std::string nineAdditions() {
    std::string adds;
    for (int i = 0; i < 9; ++i)
        adds += std::string(i ? "," : "") + "\"" + designId(i) + "|file_size=10|CLOUD_ID_LIBRARY:1000000000002/d" +
                std::to_string(i) + ".kvq:" + designId(i) + "\"";
    return "{\"pendingDiff\":{\"me@example.com\":{\"additions\":[" + adds + "],\"deletions\":[],\"moves\":[]}}}";
}

// cloudtool's configuration: the double's addresses and the test secrets.
void writeToolConfig(const std::string& file, const CloudConfig& c) {
    std::string secrets;
    for (const auto& s : testSecretTexts()) secrets += (secrets.empty() ? "\"" : ",\"") + s + "\"";
    writeFileOrDie(file, "{\"apiUrl\":\"" + c.apiUrl + "\",\"storeUrl\":\"" + c.storeUrl +
                             "\",\"clientId\":\"KVQTEST\",\"storeSecret\":\"store-secret\",\"caBundle\":\"" +
                             c.caBundle + "\",\"secretTexts\":[" + secrets +
                             "],\"connectTimeoutMs\":3000,\"stallTimeoutSec\":5}");
}

// Runs cloudtool commands on one data folder under dir against the service c names, answering its
// password prompt.
std::function<ProcessResult(const std::vector<std::string>&)> cloudtoolDevice(const TempDir& dir, const CloudConfig& c) {
    writeToolConfig(dir.file("cloud.json"), c);
    return [&dir](const std::vector<std::string>& args) {
        std::vector<std::string> argv = {kCloudtool, "--config", dir.file("cloud.json"), "--data", dir.file("dev")};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProcess(argv, 120000, "pw\n");
    };
}

int designsIn(CloudLibrary& lib) {
    int n = 0;
    for (int i = 0; i < 9; ++i) n += lib.index.findById(designId(i)) != nullptr;
    return n;
}

}  // namespace

TEST_F(CloudSyncTest, IndexesThatCannotBeSavedFailTheSyncAndTheChangesComeAgain) {
    {
        auto lib = signIn();
        ASSERT_TRUE(reaches(*lib, CloudLibraryState::Synced));
        const std::string index = file(*lib, "index"), state = file(*lib, "state");
        ASSERT_TRUE(double_->control(nineAdditions()));
        LogCapture log;
        {
            FileSizeLimit full(64);
            lib->requestSync(false);
            ASSERT_TRUE(pump([&] { return listener.states().back() == "state:Syncing>SyncFailed:-16"; }))
                << listener.states().back();
        }
        // The disk kept the indexes of before the sync, and so did memory.
        EXPECT_EQ(file(*lib, "index"), index);
        EXPECT_EQ(file(*lib, "state"), state);
        EXPECT_EQ(designsIn(*lib), 0);
    }
    // After a restart the next sync brings the nine designs and keeps them.
    service.reset();
    service = std::make_unique<CloudService>(path(dir.path()), &listener);
    ASSERT_TRUE(service->loadIdentity());
    auto lib = service->currentLibrary();
    ASSERT_TRUE(lib);
    lib->requestLogin();
    ASSERT_TRUE(reaches(*lib, CloudLibraryState::Synced));
    EXPECT_EQ(designsIn(*lib), 9);
    CloudLibrary reread(*service, "me@example.com", false);
    ASSERT_TRUE(reread.loadIndexes());
    EXPECT_EQ(designsIn(reread), 9);
}

TEST_F(CloudSyncTest, EmptyDesignIsNeverReportedUploaded) {
    FakeClock& clock = useFakeClock();
    auto lib = signIn();
    ASSERT_TRUE(reaches(*lib, CloudLibraryState::Synced));
    CloudEntryPtr library = lib->index.findById(CloudIds::Library);
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "t";
    CloudEntryPtr entry;
    LogCapture log;
    // Saving a design of no bytes is refused at once.
    EXPECT_FALSE(lib->addFile(library, "empty.kvq", "", 0, path(), png.data(), static_cast<int32_t>(png.size()),
                              path(), &entry, true));
    EXPECT_FALSE(lib->index.findChildByName(*library, "empty.kvq"));
    EXPECT_EQ(lib->localOnlyCount, 0);

    // A design whose cached copy is found empty when its upload is retried stays local.
    ASSERT_TRUE(double_->control("{\"script\":{\"upload_cloud_user_created_file\":[{\"reply\":{\"success\":false}}]}}"));
    const std::string doc = "a design";
    ASSERT_TRUE(lib->addFile(library, "later.kvq", doc.data(), static_cast<int32_t>(doc.size()), path(), png.data(),
                             static_cast<int32_t>(png.size()), path(), &entry, true));
    ASSERT_TRUE(pump([&] { return listener.files().size() >= 2; }));
    ASSERT_EQ(lib->localOnlyCount, 1);
    writeFileOrDie(lib->localCachePath(*entry).toString(), "");
    const size_t before = listener.files().size();
    clock.advance(60001);
    ASSERT_TRUE(pump([&] {
        const auto f = listener.files();
        for (size_t i = before; i < f.size(); ++i)
            if (f[i].rfind("files:3:", 0) == 0) return true;
        return false;
    }));
    const auto f = listener.files();
    for (size_t i = before; i < f.size(); ++i)
        if (f[i].rfind("files:3:", 0) == 0) EXPECT_EQ(f[i], "files:3:" + std::to_string(TaskNothingToUpload));
    EXPECT_EQ(lib->localOnlyCount, 1);
    EXPECT_TRUE(entry->isLocalOnly());
}

TEST_F(CloudSyncTest, DownloadOntoAFullDiskFailsForTheDisk) {
    auto lib = signIn();
    ASSERT_TRUE(reaches(*lib, CloudLibraryState::Synced));
    const std::string doc = kvqBytes(43, 'a');
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "t";
    CloudEntryPtr entry;
    ASSERT_TRUE(lib->addFile(lib->index.findById(CloudIds::Library), "mine.kvq", doc.data(),
                             static_cast<int32_t>(doc.size()), path(), png.data(), static_cast<int32_t>(png.size()),
                             path(), &entry, true));
    ASSERT_TRUE(pump([&] { return lib->localOnlyCount == 0 && lib->state() == CloudLibraryState::Synced; }));
    entry = lib->index.findById(entry->id);
    ASSERT_TRUE(entry);
    // This device's copy is gone: opening the design downloads it.
    ::unlink(lib->entryPath(*entry, false).toString().c_str());
    const size_t before = listener.files().size();
    LogCapture log;
    {
        FileSizeLimit full(8);
        EXPECT_TRUE(lib->localFileForEntry(entry, true).empty());
        ASSERT_TRUE(pump([&] { return listener.files().size() > before; }));
    }
    EXPECT_EQ(listener.files().back(), "files:1:" + std::to_string(CloudLocalWriteFailure));
    EXPECT_TRUE(log.contains("File too large")) << "the system's reason is logged";
}

TEST_F(CloudSyncTest, CloudtoolReportsAFullDiskAsSuchAndSyncsAgainLater) {
    TempDir data;
    writeToolConfig(data.file("cloud.json"), double_->config());
    auto tool = [&](const std::vector<std::string>& args, bool diskFull) {
        // A limit of no bytes: every write of the cache fails as on a full disk.
        std::string command = std::string(diskFull ? "trap '' XFSZ; ulimit -f 0; " : "") + "exec \"$0\" --config \"$1\" --data \"$2\"";
        std::vector<std::string> argv = {"bash", "-c", "", kCloudtool, data.file("cloud.json"), data.file("d")};
        for (size_t i = 0; i < args.size(); ++i) command += " \"$" + std::to_string(i + 3) + "\"";
        argv[2] = command;
        argv.insert(argv.end(), args.begin(), args.end());
        return runProcess(argv, 60000, "pw\n");
    };
    ProcessResult r = tool({"signin", "me@example.com"}, false);
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    ASSERT_TRUE(double_->control(nineAdditions()));

    r = tool({"sync"}, true);
    EXPECT_NE(r.exitStatus, 0) << r.out;
    EXPECT_EQ(r.out.find("state: Synced"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("state: SyncFailed (-16)"), std::string::npos) << r.out;

    r = tool({"sync"}, false);
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    r = tool({"ls"}, false);
    for (int i = 0; i < 9; ++i)
        EXPECT_NE(r.out.find(designId(i) + "\td" + std::to_string(i) + ".kvq"), std::string::npos) << r.out;

    // An empty design is refused at once: nothing goes up, not even its thumbnail.
    writeFileOrDie(data.file("empty.kvq"), "");
    r = tool({"put", data.file("empty.kvq")}, false);
    EXPECT_NE(r.exitStatus, 0) << r.out;
    EXPECT_NE(r.err.find(programWords().format1("msgCloudSaveEmpty", "empty.kvq")), std::string::npos) << r.err;
}

// A file cloudtool put cannot add is named, with the reason in the program's words: one it cannot
// open (not there, a folder) as every open says it, and each refusal of the library (empty, a
// name it cannot keep, the name of a folder there). Nothing of them is listed afterwards. Before,
// the library's refusals all said "cannot add the file (0)", and an unopenable file "cannot read".
TEST_F(CloudSyncTest, CloudtoolPutNamesEachFileItDidNotAddAndSaysWhy) {
    TempDir data;
    writeToolConfig(data.file("cloud.json"), double_->config());
    auto tool = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv = {kCloudtool, "--config", data.file("cloud.json"), "--data", data.file("d")};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProcess(argv, 60000, "pw\n");
    };
    ProcessResult r = tool({"signin", "me@example.com"});
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    // Another device made the folder "Box" in Library.
    const std::string box = "99990000111122223333444455556666";
    ASSERT_TRUE(double_->control("{\"pendingDiff\":{\"me@example.com\":{\"additions\":[\"" + box +
                                 "||CLOUD_ID_LIBRARY:1000000000002/Box:" + box + "/.\"],\"deletions\":[],\"moves\":[]}}}"));
    r = tool({"sync"});
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    r = tool({"ls"});
    ASSERT_NE(r.out.find(box + "\tBox/"), std::string::npos) << r.out;

    ASSERT_EQ(::mkdir(data.file("folder.kvq").c_str(), 0700), 0);
    writeFileOrDie(data.file("empty.kvq"), "");
    const std::string badName = "\xff\xfe.kvq";  // not UTF-8
    writeFileOrDie(data.file(badName), "a design");
    writeFileOrDie(data.file("Box"), "a design");
    const ovu::Translations& words = programWords();
    const struct {
        const char* what;
        std::string file, said;
    } cases[] = {
        {"not there", data.file("gone.kvq"), unreadableFileText(words, data.file("gone.kvq"), ENOENT)},
        {"a folder", data.file("folder.kvq"), unreadableFileText(words, data.file("folder.kvq"), EISDIR)},
        {"empty", data.file("empty.kvq"), words.format1("msgCloudSaveEmpty", "empty.kvq")},
        {"a name the library cannot keep", data.file(badName), words.format1("msgCloudSaveBadName", oneLineText(badName))},
        {"a folder's name", data.file("Box"), words.format1("msgCloudSaveFolderNamed", "Box")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        r = tool({"put", c.file});
        EXPECT_NE(r.exitStatus, 0) << r.out;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << "said: " << r.err << "\nexpected: " << c.said;
    }
    r = tool({"ls"});
    EXPECT_EQ(r.out.find(".kvq"), std::string::npos) << "a refused file is listed: " << r.out;
}

// The same through real file systems: the library's folder mounted read-only, and its cache on a
// full one (a small tmpfs), each in a mount namespace of its own around one cloudtool run.
TEST_F(CloudSyncTest, CloudtoolTellsAReadOnlyFolderFromAFullDiskAndLosesNothing) {
    if (runProcess({"unshare", "-rm", "true"}, 20000).exitStatus != 0) GTEST_SKIP() << "no mount namespaces here";
    TempDir data;
    writeToolConfig(data.file("cloud.json"), double_->config());
    const std::string library = data.file("d") + "/cloud/me@example.com";
    // mount: a shell line run first in the namespace ($L is the library's folder).
    auto tool = [&](const std::vector<std::string>& args, const std::string& mount) {
        std::string command = "L=\"$4\"; " + mount + " exec \"$1\" --config \"$2\" --data \"$3\"";
        std::vector<std::string> argv = {"unshare", "-rm", "bash", "-c", "", "sh", kCloudtool, data.file("cloud.json"),
                                         data.file("d"), library};
        for (size_t i = 0; i < args.size(); ++i) command += " \"$" + std::to_string(i + 5) + "\"";
        argv[4] = command;
        argv.insert(argv.end(), args.begin(), args.end());
        return runProcess(argv, 60000, "pw\n");
    };
    const std::string readOnly = "mount --bind \"$L\" \"$L\" && mount -o remount,ro,bind \"$L\" \"$L\" &&";
    const std::string fullCache = "mount -t tmpfs -o size=16k tmpfs \"$L/cache\" &&";
    ProcessResult r = tool({"signin", "me@example.com"}, "");
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    writeFileOrDie(data.file("big.kvq"), std::string(64000, 'b'));
    writeFileOrDie(data.file("small.kvq"), "a small design");

    r = tool({"put", data.file("small.kvq")}, readOnly);
    EXPECT_NE(r.exitStatus, 0) << r.out;
    EXPECT_NE(r.err.find(programWords().format1("msgCloudSaveReadOnly", "small.kvq")), std::string::npos) << r.err;
    r = tool({"put", data.file("big.kvq")}, fullCache);
    EXPECT_NE(r.exitStatus, 0) << r.out;
    EXPECT_NE(r.err.find(programWords().format1("msgCloudSaveNoSpace", "big.kvq")), std::string::npos) << r.err;

    ASSERT_TRUE(double_->control(nineAdditions()));
    r = tool({"sync"}, readOnly);
    EXPECT_NE(r.exitStatus, 0) << r.out;
    EXPECT_NE(r.out.find("state: SyncFailed (" + std::to_string(CloudLocalReadOnly) + ")"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("state: Synced"), std::string::npos) << r.out;

    // Writable again: the sync brings the nine designs, a save goes up, and nothing refused is listed.
    r = tool({"sync"}, "");
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    r = tool({"put", data.file("small.kvq")}, "");
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    r = tool({"ls"}, "");
    for (int i = 0; i < 9; ++i)
        EXPECT_NE(r.out.find(designId(i) + "\td" + std::to_string(i) + ".kvq"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\tsmall.kvq"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\tbig.kvq"), std::string::npos) << r.out;
}

// One program at a time holds a library's folder: another is refused with a clear message while
// it does, so no put is reported done that an index saved by the other would drop, and none hangs.
TEST_F(CloudSyncTest, ALibraryFolderHeldByOneProgramIsRefusedToAnother) {
    writeToolConfig(dir.file("cloud.json"), double_->config());
    auto tool = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv = {kCloudtool, "--config", dir.file("cloud.json"), "--data", dir.path()};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProcess(argv, 120000, "pw\n");
    };
    const std::string inUse = "in use by another program";
    service.reset();  // it would save its identity, without the user, over cloudtool's
    ProcessResult r = tool({"signin", "me@example.com"});
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    for (const char* name : {"held.kvq", "mine.kvq", "a.kvq", "b.kvq", "c.kvq"})
        writeFileOrDie(dir.file(name), std::string("design ") + name);

    // This process holds the library and saves into it while cloudtool tries to.
    service = std::make_unique<CloudService>(path(dir.path()), &listener);
    ASSERT_TRUE(service->loadIdentity());
    {
        auto lib = service->currentLibrary();
        ASSERT_TRUE(lib);
        ASSERT_FALSE(lib->inUseElsewhere);
        lib->setPassword("pw");
        lib->requestLogin();
        ASSERT_TRUE(reaches(*lib, CloudLibraryState::Synced));
        r = tool({"put", dir.file("held.kvq")});
        EXPECT_NE(r.exitStatus, 0) << r.out;
        EXPECT_NE(r.err.find(inUse), std::string::npos) << r.err;
        const std::string doc = "this program's design";
        ASSERT_TRUE(lib->addFile(libraryFolder(*lib), "mine.kvq", doc.data(), static_cast<int32_t>(doc.size()), path(),
                                 kTestPng.data(), static_cast<int32_t>(kTestPng.size()), path(), nullptr, true));
        ASSERT_TRUE(pump([&] { return lib->localOnlyCount == 0 && lib->state() == CloudLibraryState::Synced &&
                                      !lib->machine().hasPending; }, 15000));
    }
    service.reset();  // the folder is free again

    // Three at once: each put ends, and every one that says it added its design lists it.
    const std::string script =
        "for n in a b c; do (\"$0\" --config \"$1\" --data \"$2\" put \"$2/$n.kvq\" <<< pw >\"$2/$n.out\" 2>\"$2/$n.err\";"
        " echo $? >\"$2/$n.rc\") & done; wait";
    ASSERT_EQ(runProcess({"bash", "-c", script, kCloudtool, dir.file("cloud.json"), dir.path()}, 200000).exitStatus, 0);
    std::vector<std::string> added;
    for (const char* n : {"a", "b", "c"}) {
        SCOPED_TRACE(n);
        const std::string out = readFileOrEmpty(dir.file(std::string(n) + ".out")),
                          err = readFileOrEmpty(dir.file(std::string(n) + ".err"));
        if (readFileOrEmpty(dir.file(std::string(n) + ".rc")) == "0\n") {
            EXPECT_NE(out.find("added "), std::string::npos) << out;
            added.push_back(std::string(n) + ".kvq");
        } else {
            EXPECT_NE(err.find(inUse), std::string::npos) << err;
        }
    }
    EXPECT_FALSE(added.empty());
    r = tool({"ls"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find("\tmine.kvq"), std::string::npos) << r.out;
    for (const auto& name : added) EXPECT_NE(r.out.find("\t" + name), std::string::npos) << r.out;
}

// A sign-in whose first sync fails ends failed, as a failed sync does.
TEST_F(CloudSyncTest, CloudtoolSigninWhoseFirstSyncFailsEndsFailed) {
    TempDir data;
    writeToolConfig(data.file("cloud.json"), double_->config());
    ASSERT_TRUE(double_->control("{\"script\":{\"library_compare_index\":[{\"fault\":\"html500\"}]}}"));
    ProcessResult r = runProcess({kCloudtool, "--config", data.file("cloud.json"), "--data", data.file("d"), "signin",
                                  "me@example.com"}, 60000, "pw\n");
    EXPECT_NE(r.out.find("state: SyncFailed"), std::string::npos) << r.out;
    EXPECT_NE(r.exitStatus, 0) << r.out;
    EXPECT_NE(r.err.find("the sync failed"), std::string::npos) << r.err;
}

// A sign-in that cannot be made sends nothing and says why, never that the password is wrong: a
// remembered one whose password this computer does not have, and one whose folder another
// program holds (a second process holding the folder's lock).
TEST_F(CloudSyncTest, ASignInThatCannotBeMadeSaysWhyAndSendsNothing) {
    const int signInsBefore = countRequests("authenticate_user");
    auto remembered = makeCloudLibrary(*service, "kept@example.com", true);
    ASSERT_TRUE(remembered);
    remembered->requestLogin();
    ASSERT_TRUE(reaches(*remembered, CloudLibraryState::Disconnected));
    EXPECT_EQ(remembered->errorCode, CloudPasswordNotKept);

    const std::string folder = (service->cloudFolder() / "held@example.com").toString();
    ASSERT_EQ(runProcess({"mkdir", "-p", folder}).exitStatus, 0);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const int fd = ::open((folder + "/lock").c_str(), O_RDWR | O_CREAT, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(ready[1], "x", 1) != 1) _exit(1);
        for (;;) pause();
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the second process did not take the lock";
    ::close(ready[0]);
    auto held = makeCloudLibrary(*service, "held@example.com", false);
    ASSERT_TRUE(held);
    held->setPassword("pw");
    held->requestLogin();
    EXPECT_TRUE(reaches(*held, CloudLibraryState::Disconnected));
    EXPECT_EQ(held->errorCode, CloudLibraryInUse);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);

    EXPECT_EQ(countRequests("authenticate_user"), signInsBefore) << double_->requests();
}

// cloudtool without a secret store (no session bus) keeps no password: its next run that is
// given none asks to sign in again, sends nothing and does not blame the password.
TEST_F(CloudSyncTest, CloudtoolWithoutAKeptPasswordAsksToSignInAgain) {
    TempDir data;
    writeToolConfig(data.file("cloud.json"), double_->config());
    auto tool = [&](const std::vector<std::string>& args, const std::string& input) {
        std::vector<std::string> argv = {"env", "-u", "DBUS_SESSION_BUS_ADDRESS", kCloudtool, "--config",
                                         data.file("cloud.json"), "--data", data.file("d")};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProcess(argv, 60000, input);
    };
    ProcessResult r = tool({"signin", "me@example.com"}, "pw\n");
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    const int signIns = countRequests("authenticate_user");
    r = tool({"sync"}, "");
    EXPECT_NE(r.exitStatus, 0) << r.out;
    EXPECT_NE(r.err.find("sign in again"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("(-1)"), std::string::npos) << r.out;
    EXPECT_EQ(countRequests("authenticate_user"), signIns) << double_->requests();
}

// The thumbnail cloudtool uploads with a design is a whole PNG: pngcheck reads every PNG it
// leaves in its folders.
TEST_F(CloudSyncTest, CloudtoolsThumbnailIsAWholePng) {
    TempDir data;
    writeToolConfig(data.file("cloud.json"), double_->config());
    auto tool = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv = {kCloudtool, "--config", data.file("cloud.json"), "--data", data.file("d")};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProcess(argv, 120000, "pw\n");
    };
    ASSERT_EQ(tool({"signin", "me@example.com"}).exitStatus, 0);
    writeFileOrDie(data.file("part.kvq"), "a design");
    ProcessResult r = tool({"put", data.file("part.kvq")});
    ASSERT_NE(r.out.find("added "), std::string::npos) << r.out << r.err;
    const ProcessResult found =
        runProcess({"bash", "-c", "find \"$0\" -type f | while read -r f; do [ \"$(head -c 4 \"$f\" | od -An -tx1)\" = ' 89 50 4e 47' ]"
                    " && echo \"$f\"; done", data.file("d")});
    ASSERT_FALSE(found.out.empty()) << "no thumbnail was kept";
    std::istringstream files(found.out);
    for (std::string f; std::getline(files, f);) {
        const ProcessResult check = runProcess({"pngcheck", f});
        EXPECT_EQ(check.exitStatus, 0) << check.out << check.err;
    }
}

// Every sign-in goes through one e-mail check: text that would break the line it is kept on
// (control characters, tabs, line breaks, blanks), names one of the data folder's own entries or
// leaves it, is not one "@" between two parts, is not UTF-8 or is longer than the longest address
// (which signed in, then failed every sync) is refused with its message, nothing is sent, and no
// such account is kept. Addresses up to the longest one sign in and sync.
TEST_F(CloudSyncTest, ASignInRefusesAnEMailThatCannotNameItsOwnFolder) {
    const std::string longest = std::string(kMaxCloudEmailBytes - 6, 'l') + "@y.org";
    for (const std::string& email : {std::string("x@y.z\n1\tevil@z.z"), std::string("mallory@x.org\t1"),
                                     std::string("a b@x.org"), std::string(" a@x.org"), std::string("a@x.org\r"),
                                     std::string("a\x1b@x.org"), std::string("a\x7f@x.org"), std::string("thumbs"),
                                     std::string("Cache"), std::string("ident"), std::string("up.kvq"),
                                     std::string("../x@y.org"), std::string("a/b@y.org"), std::string("a\\b@y.org"),
                                     std::string(300, 'x') + "@y.org", "l" + longest, std::string("ab.org"),
                                     std::string("a@b@y.org"), std::string("@y.org"), std::string("x@"),
                                     std::string("\xff@y.org"), std::string("a\xc3@y.org")}) {
        SCOPED_TRACE(email);
        TempDir data;
        writeToolConfig(data.file("cloud.json"), double_->config());
        ASSERT_TRUE(double_->control("{\"reset\":true}"));
        ProcessResult r = runProcess({kCloudtool, "--config", data.file("cloud.json"), "--data", data.file("d"), "signin",
                                      email}, 60000, "pw\n");
        EXPECT_NE(r.exitStatus, 0) << r.out;
        EXPECT_NE(r.err.find("that e-mail cannot be used"), std::string::npos) << r.err;
        EXPECT_EQ(countRequests("authenticate_user"), 0);
        const std::string ident = readFileOrEmpty(data.file("d") + "/cloud/ident");
        EXPECT_EQ(ident.find('\t'), std::string::npos) << ident;
        r = runProcess({kCloudtool, "--config", data.file("cloud.json"), "--data", data.file("d"), "sync"}, 60000, "pw\n");
        EXPECT_NE(r.err.find("nobody is signed in"), std::string::npos) << r.err;
    }
    for (const std::string& email : {longest, std::string("Jos\xc3\xa9.O'Neil+tag@Example.org"), std::string("a@b")}) {
        SCOPED_TRACE(email);
        TempDir data;
        writeToolConfig(data.file("cloud.json"), double_->config());
        for (const char* cmd : {"signin", "sync"}) {
            std::vector<std::string> argv = {kCloudtool, "--config", data.file("cloud.json"), "--data", data.file("d"), cmd};
            if (cmd == std::string("signin")) argv.push_back(email);
            const ProcessResult r = runProcess(argv, 60000, "pw\n");
            EXPECT_EQ(r.exitStatus, 0) << cmd << r.out << r.err;
        }
        EXPECT_NE(readFileOrEmpty(data.file("d") + "/cloud/ident").find("\t" + email + "\n"), std::string::npos);
    }
}

// An account an older program kept with an e-mail that cannot be one no longer signs in to fail
// every sync: the command says which account and why, nothing is sent, the account is dropped,
// and signing in with another works.
TEST_F(CloudSyncTest, AKeptAccountWhoseEMailCannotBeOneIsSignedOutWithItsReason) {
    for (const std::string& email : {std::string(300, 'x') + "@y.org", std::string(kMaxCloudEmailBytes - 5, 'l') + "@y.org",
                                     std::string("ab.org"), std::string("a@b@y.org"), std::string("\xff@y.org")}) {
        SCOPED_TRACE(email);
        TempDir data;
        writeToolConfig(data.file("cloud.json"), double_->config());
        ASSERT_TRUE(double_->control("{\"reset\":true}"));
        ASSERT_EQ(runProcess({"mkdir", "-p", data.file("d") + "/cloud"}).exitStatus, 0);
        writeFileOrDie(data.file("d") + "/cloud/ident", "0123456789abcdef0123456789abcdef01234567\n1\t" + email + "\n");
        auto tool = [&](std::vector<std::string> args) {
            std::vector<std::string> argv = {kCloudtool, "--config", data.file("cloud.json"), "--data", data.file("d")};
            argv.insert(argv.end(), args.begin(), args.end());
            return runProcess(argv, 60000, "pw\n");
        };
        ProcessResult r = tool({"sync"});
        EXPECT_NE(r.exitStatus, 0);
        EXPECT_NE(r.err.find("cannot be used"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(email), std::string::npos) << "names the account: " << r.err;
        EXPECT_EQ(countRequests("authenticate_user"), 0);
        EXPECT_EQ(readFileOrEmpty(data.file("d") + "/cloud/ident").find('@'), std::string::npos) << "the account is dropped";
        r = tool({"sync"});
        EXPECT_NE(r.err.find("nobody is signed in"), std::string::npos) << r.err;
        EXPECT_EQ(tool({"signin", "good@y.org"}).exitStatus, 0);
        EXPECT_EQ(tool({"sync"}).exitStatus, 0);
    }
}

// Names are text on the service: a name that is not UTF-8 is refused at the put with a message
// and nothing of it reaches the service; every UTF-8 name reaches a second device byte for byte
// (the double does not pass one device's changes to another: they are handed on as its changes).
TEST_F(CloudSyncTest, NamesThatAreNotUtf8AreRefusedAndOthersReachAnotherDeviceUnchanged) {
    writeToolConfig(dir.file("cloud.json"), double_->config());
    service.reset();  // the devices here are two cloudtool data folders
    auto tool = [&](const std::string& device, const std::vector<std::string>& args) {
        std::vector<std::string> argv = {kCloudtool, "--config", dir.file("cloud.json"), "--data", dir.file(device)};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProcess(argv, 120000, "pw\n");
    };
    ProcessResult r = tool("A", {"signin", "me@example.com"});
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    const struct {
        std::string name;
        bool utf8;
    } names[] = {
        {"bad\xff\xfe.kvq", false},          {"\xc0\xaf overlong.kvq", false}, {"\xed\xa0\x80 surrogate.kvq", false},
        {"cut \xe2\x82.kvq", false},         {"\x80 lone.kvq", false},         {"past \xf4\x90\x80\x80.kvq", false},
        {"W\xc3\xbcrfel \xe2\x9c\x93.kvq", true}, {"\xf0\x9f\x98\x80.kvq", true},  {"\xef\xbf\xbd kept.kvq", true},
        {"plain.kvq", true},
    };
    std::set<std::string> kept;
    ASSERT_EQ(::mkdir(dir.file("in").c_str(), 0700), 0);
    for (const auto& n : names) {
        SCOPED_TRACE(testing::PrintToString(n.name));
        const std::string file = dir.file("in/" + n.name);
        writeFileOrDie(file, "design " + n.name);
        r = tool("A", {"put", file});
        if (n.utf8) {
            EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
            kept.insert(n.name);
        } else {
            EXPECT_NE(r.exitStatus, 0) << r.out;
            EXPECT_NE(r.err.find("not UTF-8"), std::string::npos) << r.err;
        }
    }
    // The service holds the UTF-8 names only, as they were.
    rapidjson::Document held;
    held.Parse(double_->serverIndex().c_str());
    ASSERT_TRUE(held.IsObject() && held.HasMember("me@example.com") && held["me@example.com"].IsArray());
    std::set<std::string> onServer;
    std::string additions;
    for (const auto& l : held["me@example.com"].GetArray()) {
        const std::string line(l.GetString(), l.GetStringLength());
        const size_t slash = line.rfind('/'), colon = line.rfind(':');
        ASSERT_TRUE(slash != std::string::npos && colon > slash) << line;
        onServer.insert(line.substr(slash + 1, colon - slash - 1));
        rapidjson::StringBuffer quoted;
        rapidjson::Writer<rapidjson::StringBuffer> w(quoted);
        w.String(line.data(), static_cast<rapidjson::SizeType>(line.size()));
        additions += (additions.empty() ? "" : ",") + std::string(quoted.GetString());
    }
    EXPECT_EQ(onServer, kept);
    // A second device gets them with its first sync and lists the very same bytes.
    ASSERT_TRUE(double_->control("{\"pendingDiff\":{\"me@example.com\":{\"additions\":[" + additions +
                                 "],\"deletions\":[],\"moves\":[]}}}"));
    r = tool("B", {"signin", "me@example.com"});
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    r = tool("B", {"ls"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    std::set<std::string> listed;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        if (const size_t tab = line.find('\t'); tab != std::string::npos && line.back() != '/')
            listed.insert(line.substr(tab + 1));  // designs, not folders
    EXPECT_EQ(listed, kept);
}

// Every cloudtool command exits non-zero when its work ended with the library's sync failed (at
// the sign-in's sync, or at the sync that follows a put's upload), and 0 when it went through.
TEST_F(CloudSyncTest, CloudtoolFailsEveryCommandWhoseSyncFailed) {
    service.reset();  // the device here is a cloudtool data folder
    auto tool = cloudtoolDevice(dir, double_->config());
    ProcessResult r = tool({"signin", "me@example.com"});
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    const std::string design = dir.file("part.kvq");
    writeFileOrDie(design, kvqBytes(40, 'p'));
    const std::string held = "4711|file_size=3|CLOUD_ID_LIBRARY:1000000000002/held.kvq:4711";
    ASSERT_TRUE(double_->control("{\"pendingDiff\":{\"me@example.com\":{\"additions\":[\"" + held +
                                 "\"],\"deletions\":[],\"moves\":[]}}}"));
    ASSERT_EQ(tool({"sync"}).exitStatus, 0);
    r = tool({"put", design});
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    const size_t added = r.out.find("added ");
    ASSERT_NE(added, std::string::npos) << r.out;
    const std::string putId = r.out.substr(added + 6, r.out.find('\n', added) - added - 6);
    ASSERT_EQ(putId.size(), 32u) << r.out;
    // Put again in the table under a name of its own, so the design to get is not replaced.
    const std::string other = dir.file("other.kvq");
    writeFileOrDie(other, kvqBytes(44, 'o'));
    const std::string fault = "{\"raw\":\"<html>proxy error</html>\"}";
    const struct {
        const char* when;
        std::string merges;  // the double's merge replies in turn, the last repeating
        bool fails;
    } whens[] = {
        {"every sync goes through", "{}", false},
        {"the sign-in's sync fails", fault, true},
        {"a later sync fails", "{}," + fault, false},
    };
    const std::vector<std::vector<std::string>> commands = {
        {"sync"}, {"ls"}, {"search", "held"}, {"put", other}, {"get", putId}};
    for (const auto& w : whens) {
        for (const auto& c : commands) {
            SCOPED_TRACE(std::string(w.when) + ": " + c[0]);
            ASSERT_TRUE(double_->control("{\"script\":{\"library_compare_index_and_merge\":[" + w.merges + "]}}"));
            r = tool(c);
            // A put makes a sync of its own after the upload: a later failure fails it too.
            const bool fails = w.fails || (c[0] == "put" && w.merges != "{}");
            if (fails) {
                EXPECT_NE(r.exitStatus, 0) << r.out << r.err;
                EXPECT_NE(r.err.find("the sync failed"), std::string::npos) << r.err;
            } else {
                EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
            }
        }
    }
}

// cloudtool get of a store design answered 200 with what is not the design of its kind (a sign-in
// page, nothing, the design cut short) exits non-zero saying so and caches nothing; the next get
// asks the store again and gets the design.
TEST_F(CloudSyncTest, CloudtoolGetRefusesAnAnswerThatIsNotTheDesignOfItsKind) {
    service.reset();  // the device here is a cloudtool data folder
    auto tool = cloudtoolDevice(dir, double_->config());
    ASSERT_EQ(tool({"signin", "me@example.com"}).exitStatus, 0);
    std::string stl(84, '\0');
    const uint32_t facets = 1;
    std::memcpy(stl.data() + 80, &facets, 4);
    stl += patternBytes(50, 's');
    const struct {
        const char* id;
        const char* name;
        const char* type;  // the store's file type ("" names none: the name says the kind)
        std::string bytes;
    } designs[] = {{"778", "Shop gear", "kvq", kvqBytes(600, 'g')}, {"779", "Shop bracket.stl", "", stl}};
    const std::vector<std::pair<const char*, std::string>> replies = {
        {"a sign-in page", "{\"http\":200,\"raw\":\"<html>Please sign in again</html>\"}"},
        {"nothing", "{\"http\":200,\"raw\":\"\"}"},
    };
    for (const auto& d : designs) {
        const std::string b64 = base64EncodeString(d.bytes.data(), d.bytes.size());
        ASSERT_TRUE(double_->control(std::string("{\"designs\":{\"") + d.id + "\":{\"file_type\":\"" + d.type +
                                     "\",\"contentB64\":\"" + b64 + "\"}},\"pendingDiff\":{\"me@example.com\":{\"additions\":[\"" +
                                     d.id + "||CLOUD_ID_LIBRARY:1000000000002/" + d.name + ":" + d.id +
                                     "\"],\"deletions\":[],\"moves\":[]}}}"));
        ASSERT_EQ(tool({"sync"}).exitStatus, 0);
        const std::string cache = dir.file("dev") + "/cloud/cache/" + d.id;
        auto cut = replies;
        cut.emplace_back("the design cut short",
                         "{\"bodyB64\":\"" + base64EncodeString(d.bytes.data(), d.bytes.size() / 2) + "\"}");
        for (const auto& [what, step] : cut) {
            SCOPED_TRACE(std::string(d.name) + ": " + what);
            ASSERT_TRUE(double_->control("{\"script\":{\"/webservice/download\":[" + step + "]}}"));
            ProcessResult r = tool({"get", d.id});
            EXPECT_NE(r.exitStatus, 0) << r.out;
            EXPECT_NE(r.err.find("the download of " + std::string(d.id)), std::string::npos) << r.err;
            EXPECT_FALSE(path(cache).exists()) << "nothing is cached";
            ASSERT_TRUE(double_->control("{\"script\":{\"/webservice/download\":[]}}"));
            r = tool({"get", d.id});
            EXPECT_EQ(r.exitStatus, 0) << r.err;
            EXPECT_TRUE(readFileOrEmpty(cache) == d.bytes);
            ::unlink(cache.c_str());
        }
    }
}

// Whatever bytes a user puts under a design's name, the service keeps them under their hash, and
// those very bytes are that design: another device gets them whole, however little they look
// like a file of the kind the name says (a binary STL with a byte after its last facet opens in
// the program, a page of text named .kvq is still what the user put).
TEST_F(CloudSyncTest, BytesAcceptedAtUploadDownloadOnAnotherDevice) {
    // A service that tells each device what the others changed.
    ASSERT_TRUE(double_->control("{\"reset\":true,\"perDevice\":true}"));
    TempDir a, b;
    auto putter = cloudtoolDevice(a, double_->config());
    auto getter = cloudtoolDevice(b, double_->config());
    ASSERT_EQ(putter({"signin", "me@example.com"}).exitStatus, 0);
    ASSERT_EQ(getter({"signin", "me@example.com"}).exitStatus, 0);
    std::string stl(84, '\0');
    const uint32_t facets = 2;
    std::memcpy(stl.data() + 80, &facets, 4);
    stl += patternBytes(100, 's') + "\n";
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"Odd gear.stl", stl},
        {"notes.kvq", "a design of words"},
        {"page.stl", "<!DOCTYPE html>\n<html><body>my notes</body></html>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = a.file(c.name);
        writeFileOrDie(file, c.bytes);
        const ProcessResult put = putter({"put", file});
        ASSERT_EQ(put.exitStatus, 0) << put.out << put.err;
        const size_t added = put.out.find("added ");
        ASSERT_NE(added, std::string::npos) << put.out;
        const std::string id = put.out.substr(added + 6, put.out.find('\n', added) - added - 6);
        // The service's index names the bytes by the hash sha1sum gives them.
        const ProcessResult sum = runProcess({"sha1sum", file});
        ASSERT_EQ(sum.exitStatus, 0);
        const std::string hash = sum.out.substr(0, 40);
        const std::string served = double_->serverIndex();
        const size_t at = served.find("\"" + id + "|");
        ASSERT_NE(at, std::string::npos) << served;
        EXPECT_NE(served.substr(at, served.find('"', at + 1) - at).find("file_hash=" + hash), std::string::npos) << served;

        const ProcessResult got = getter({"get", id});
        ASSERT_EQ(got.exitStatus, 0) << got.out << got.err;
        // The path is the last line it prints.
        std::string where = got.out;
        while (!where.empty() && where.back() == '\n') where.pop_back();
        where = where.substr(where.rfind('\n') + 1);
        ASSERT_EQ(where.rfind('/', 0), 0u) << got.out;
        EXPECT_EQ(runProcess({"cmp", file, where}).exitStatus, 0) << "the other device has the very bytes";
        // Asked again, it opens the cached copy, still those bytes.
        const ProcessResult again = getter({"get", id});
        ASSERT_EQ(again.exitStatus, 0) << again.err;
        EXPECT_EQ(runProcess({"cmp", file, where}).exitStatus, 0);
    }
}

// A sync is whole only when no design is left only on this computer: cloudtool's sync sends the
// waiting uploads, and while the service refuses them it says so and fails.
TEST_F(CloudSyncTest, CloudtoolSyncFailsWhileADesignIsOnlyLocal) {
    writeToolConfig(dir.file("cloud.json"), double_->config());
    auto tool = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv = {kCloudtool, "--config", dir.file("cloud.json"), "--data", dir.path()};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProcess(argv, 200000, "pw\n");
    };
    service.reset();  // it would save its identity, without the user, over cloudtool's
    ASSERT_EQ(tool({"signin", "me@example.com"}).exitStatus, 0);
    const std::string refused = "{\"script\":{\"upload_cloud_user_created_file\":[{\"fault\":\"html500\"}],"
                                "\"upload_cloud_user_created_file_chunks\":[{\"fault\":\"html500\"}]}}";
    const std::string doc = "a design that waits";
    writeFileOrDie(dir.file("doc"), doc);
    {
        service = std::make_unique<CloudService>(path(dir.path()), &listener);
        ASSERT_TRUE(service->loadIdentity());
        auto lib = service->currentLibrary();
        ASSERT_TRUE(lib);
        lib->setPassword("pw");
        lib->requestLogin();
        ASSERT_TRUE(reaches(*lib, CloudLibraryState::Synced));
        ASSERT_TRUE(double_->control(refused));
        const size_t before = listener.files().size();
        ASSERT_TRUE(lib->addFile(libraryFolder(*lib), "waiting.kvq", doc.data(), static_cast<int32_t>(doc.size()), path(),
                                 kTestPng.data(), static_cast<int32_t>(kTestPng.size()), path(), nullptr, true));
        ASSERT_TRUE(pump([&] { return listener.files().size() >= before + 2; }));
        ASSERT_EQ(lib->localOnlyCount, 1);
    }
    service.reset();

    const ProcessResult sum = runProcess({"sha1sum", dir.file("doc")});
    ASSERT_EQ(sum.exitStatus, 0);
    const std::string onService = "file_hash=" + sum.out.substr(0, 40);
    ProcessResult r = tool({"sync"});
    EXPECT_NE(r.exitStatus, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("1 design is not uploaded yet"), std::string::npos) << r.err;
    EXPECT_EQ(double_->serverIndex().find(onService), std::string::npos);

    ASSERT_TRUE(double_->control("{\"script\":{\"upload_cloud_user_created_file\":[],"
                                 "\"upload_cloud_user_created_file_chunks\":[]}}"));
    r = tool({"sync"});
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_NE(double_->serverIndex().find(onService), std::string::npos) << double_->serverIndex();
}
