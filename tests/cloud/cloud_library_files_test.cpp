/*
 * Runs signed-in cloud libraries against a scripted service double and checks what they keep on
 * disk and how they react to socket messages. The disk tests sign in, wait for Synced, damage or
 * block the state and index files, and then mostly open a second CloudLibrary on the same folder
 * to see what a restart would read. The socket tests send commands to the double and pump until
 * its request counts or the captured log show the effect. Synced has to come first, because the
 * cases are built from the files the library has just written.
 */
#include <sys/resource.h>

#include <csignal>

#include "cloud/encodings.h"
#include "cloud/secrets.h"
#include "cloud_sync_support.h"
#include "fake_clock.h"
#include "file_size_limit.h"
#include "log_capture.h"

namespace {
// Socket messages go to the double as Base64 (they may hold NUL bytes).
std::string notify(const std::string& bytes) {
    // The Base64 alphabet holds no quote or backslash, so the text can go into the JSON string
    // without escaping.
    return "{\"notify\":\"" + base64EncodeString(bytes.data(), bytes.size()) + "\"}";
}
}  // namespace

// Rebuilds a freshly written state file from its first three lines and different endings. Three
// lines are too few to load, a fourth is enough, and CRLF line ends are accepted. The fourth line
// sets hasSynced: 1 and 00 give true and 0 gives false, so it is not read as a number.
TEST_F(CloudSyncTest, StateFileRules) {
    auto lib = signIn();
    ASSERT_TRUE(reaches(*lib, CloudLibraryState::Synced));
    const std::string state = file(*lib, "state");
    std::vector<std::string> lines;
    // Collects text that ends in a newline, so a last line without one would be missing from the
    // count of 7.
    for (size_t p = 0, q; (q = state.find('\n', p)) != std::string::npos; p = q + 1) lines.push_back(state.substr(p, q - p));
    ASSERT_EQ(lines.size(), 7u);
    const std::string statePath = (lib->libraryFolder / "state").toString();
    struct Row {
        std::string text;
        bool loads;
        bool hasSynced;
    } rows[] = {
        {lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n", false, false},
        {lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n1\n", true, true},
        {lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2] + "\r\n00\r\n", true, true},
        {lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n0\n5\n6\n7\n", true, false},
    };
    for (const auto& r : rows) {
        writeFileOrDie(statePath, r.text);
        CloudLibrary fresh(*service, "me@example.com", false);
        LogCapture log;
        EXPECT_EQ(fresh.loadIndexes(), r.loads) << r.text;
        if (!r.loads) {
            EXPECT_TRUE(log.contains("Cannot load indexes"));
            continue;
        }
        EXPECT_EQ(fresh.hasSynced, r.hasSynced) << r.text;
        EXPECT_EQ(fresh.password, "pw");  // from the secret store
        // The last row alone has a fifth line, which is the quota. In the shorter files that load,
        // the quota must stay 0.
        const uint64_t quota = r.text.find("\n5\n") != std::string::npos ? 5u : 0u;
        EXPECT_EQ(fresh.totalSpaceAllowed, quota) << r.text;
    }
}

// The state file starts with an empty first line, so text put in front fills that line without
// shifting the others. Loading must take the password from there, hand it to the secret store and
// rewrite the file with the first line empty again.
TEST_F(CloudSyncTest, OldScrambledPasswordMovesToTheStore) {
    auto lib = signIn();
    ASSERT_TRUE(reaches(*lib, CloudLibraryState::Synced));
    const std::string statePath = (lib->libraryFolder / "state").toString();
    std::string state = file(*lib, "state");
    writeFileOrDie(statePath, scrambleText("older-secret") + state);
    // Signing in has already stored a password. With the store emptied, the file is the one place
    // it can come from.
    secrets.secrets.clear();
    CloudLibrary fresh(*service, "me@example.com", false);
    ASSERT_TRUE(fresh.loadIndexes());
    EXPECT_EQ(fresh.password, "older-secret");
    EXPECT_EQ(secrets.secrets["me@example.com"], "older-secret");
    EXPECT_EQ(readFileOrEmpty(statePath).substr(0, 1), "\n");
}

// A false return from loadIndexes does not mean an empty index: the damaged file is set aside as
// .bad, the cached document stays and the entries are still listed. Dropping a local-only entry
// would leave nothing that points to its cached copy.
TEST_F(CloudSyncTest, CorruptIndexIsKeptAndCacheStays) {
    auto lib = signIn();
    ASSERT_TRUE(reaches(*lib, CloudLibraryState::Synced));
    const std::string doc = "local document";
    CloudEntryPtr entry;
    // 14 is the byte length of doc, and the empty text with length 0 means no second piece of data
    // goes with this file.
    ASSERT_TRUE(lib->addFile(lib->index.findById(CloudIds::Library), "keep.kvq", doc.data(), 14, path(), "", 0, path(),
                             &entry, true));
    const std::string cached = lib->localCachePath(*entry).toString();
    const std::string indexPath = (lib->libraryFolder / "index").toString();
    // The damage is appended, so the earlier index lines stay intact and their entries can be
    // looked up after the failed load.
    writeFileOrDie(indexPath, readFileOrEmpty(indexPath) + "\nnot|a|line|at all");
    CloudLibrary fresh(*service, "me@example.com", false);
    LogCapture log;
    EXPECT_FALSE(fresh.loadIndexes());
    EXPECT_TRUE(path(indexPath + ".bad").exists());
    EXPECT_EQ(readFileOrEmpty(cached), doc);
    EXPECT_TRUE(fresh.index.contains(CloudIds::Library));
    // Never uploaded: this computer's only copy stays listed.
    ASSERT_TRUE(fresh.index.contains(entry->id));
    EXPECT_TRUE(fresh.index.findById(entry->id)->isLocalOnly());
    EXPECT_EQ(fresh.localOnlyCount, 1);
}

TEST_F(CloudSyncTest, FailedSaveKeepsPreviousFiles) {
    auto lib = signIn();
    ASSERT_TRUE(reaches(*lib, CloudLibraryState::Synced));
    const std::string index = file(*lib, "index"), state = file(*lib, "state");
    // The index needs an unsaved entry. Without one, a save that did go through could write the
    // same bytes, and the comparisons below would prove nothing.
    CloudEntryPtr e = createCloudEntry("4242", false);
    e->setLocation(*lib->index.findById(CloudIds::Library), "new.kvq");
    lib->index.add(e);
    LogCapture log;
    bool ok = true;
    {
        // With files capped at 64 bytes the save cannot finish. The cap ends with the block,
        // before the files are read back.
        FileSizeLimit limit(64);
        ok = lib->saveIndexes(false);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(file(*lib, "index"), index);
    EXPECT_EQ(file(*lib, "state"), state);
}

// Two service lifetimes share one folder. In the first an upload is refused and the entry stays
// local-only; in the second the library comes back from disk, must still count that entry, and
// uploads it once the fake clock has passed a minute. Signing in and syncing again must not start
// the upload.
TEST_F(CloudSyncTest, RestartLoadsAndUploadsLocalOnlyAfterAMinute) {
    FakeClock& clock = useFakeClock();
    {
        auto lib = signIn();
        ASSERT_TRUE(reaches(*lib, CloudLibraryState::Synced));
        // The upload fails now (the service refuses it) and stays local.
        ASSERT_TRUE(double_->control("{\"script\":{\"upload_cloud_user_created_file\":[{\"reply\":{\"success\":false}}]}}"));
        CloudEntryPtr entry;
        const std::string doc = "made offline";
        // The eight signature bytes of a PNG and one more, so the size passed below is 9.
        const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "t";
        ASSERT_TRUE(lib->addFile(lib->index.findById(CloudIds::Library), "later.kvq", doc.data(), 12, path(),
                                 png.data(), static_cast<int32_t>(png.size()), path(), &entry, true));
        ASSERT_TRUE(pump([&] { return listener.files().size() >= 2; }));
        EXPECT_EQ(lib->localOnlyCount, 1);
    }
    // The library handle went out of scope with the block, so this ends the first service before a
    // second one opens the same folder.
    service.reset();
    // Clears the recorded requests too. Otherwise the refused attempt would still be counted where
    // zero uploads are expected.
    ASSERT_TRUE(double_->control("{\"reset\":true}"));
    listener.trace.clear();
    service = std::make_unique<CloudService>(path(dir.path()), &listener);
    ASSERT_TRUE(service->loadIdentity());
    auto lib = service->currentLibrary();
    ASSERT_TRUE(lib);
    EXPECT_TRUE(lib->credentialsValid);
    EXPECT_EQ(lib->localOnlyCount, 1);
    EXPECT_TRUE(lib->uploadRetryArmed);
    lib->requestLogin();
    ASSERT_TRUE(reaches(*lib, CloudLibraryState::Synced));
    EXPECT_EQ(countRequests("upload_cloud_user_created_file"), 0);
    clock.advance(60001);
    ASSERT_TRUE(pump([&] { return countRequests("upload_cloud_user_created_file") + countRequests("upload_cloud_user_created_file_chunks") >= 2; }));
    ASSERT_TRUE(pump([&] { return lib->localOnlyCount == 0; }));
}

TEST_F(CloudSyncTest, SocketNoticesAndMessages) {
    auto lib = signIn();
    ASSERT_TRUE(reaches(*lib, CloudLibraryState::Synced));
    // A notice sent before the socket has connected would reach nobody, so the test waits until
    // the double reports one client.
    ASSERT_TRUE(pump([&] { return double_->state().find("\"clients\": 1") != std::string::npos; }));
    const int syncs = countRequests("library_compare_index_and_merge");
    {
        LogCapture log(false);
        // The length 5 makes the closing NUL part of the message. Built from the bare literal, the
        // string would stop before it.
        ASSERT_TRUE(double_->control(notify(std::string("sync\0", 5))));
        ASSERT_TRUE(pump([&] { return countRequests("library_compare_index_and_merge") == syncs + 1; }));
        ASSERT_TRUE(reaches(*lib, CloudLibraryState::Synced));
        EXPECT_EQ(countRequests("library_compare_index_and_merge"), syncs + 1);

        std::string longMsg(100, 'm');
        longMsg[3] = '\x01';
        // One send carries three messages split at NUL bytes: the 100-byte text, hello, and an
        // empty one between the last two NULs.
        ASSERT_TRUE(double_->control(notify(longMsg + std::string("\0hello\0\0", 8))));
        ASSERT_TRUE(pump([&] { return log.contains("message received: hello"); }));
        ASSERT_TRUE(pump([&] { return log.contains("message received: \n") || log.contains("message received: "); }));
        std::string first;
        for (const auto& l : log.lines())
            if (l.find("message received: mmm") != std::string::npos) first = l;
        // Three m's, the escaped control byte and 56 more m's stand for 60 of the 100 bytes, so
        // the log cuts long messages and escapes unprintable bytes.
        EXPECT_EQ(first, "[CloudSocket] message received: mmm\\x01" + std::string(56, 'm'));
        int empties = 0;
        for (const auto& l : log.lines())
            if (l == "[CloudSocket] message received: ") ++empties;
        EXPECT_EQ(empties, 1);
    }
    // A notice while a sign-out is pending does nothing.
    lib->signOut(false);
    ASSERT_TRUE(double_->control(notify(std::string("sync\0", 5))));
    ASSERT_TRUE(reaches(*lib, CloudLibraryState::Disconnected));
    // An absent reaction cannot be waited for, so a fixed pause lets the notice arrive before one
    // more update() has the chance to act on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    service->update();
    EXPECT_EQ(lib->state(), CloudLibraryState::Disconnected);
}

// The refused connection must lead to one sync and then to no more until the clock has passed 20
// seconds. The exact count of 1 would catch a loop of failing connections that keep asking for
// syncs.
TEST_F(CloudSyncTest, RefusedNotificationServerSyncsAndRetries) {
    FakeClock& clock = useFakeClock();
    ASSERT_TRUE(double_->control("{\"socketPort\":1}"));
    auto lib = signIn();
    ASSERT_TRUE(reaches(*lib, CloudLibraryState::Synced));
    // The failed connection asks for one sync.
    ASSERT_TRUE(pump([&] { return countRequests("library_compare_index_and_merge") >= 1; }));
    ASSERT_TRUE(reaches(*lib, CloudLibraryState::Synced));
    const int merges = countRequests("library_compare_index_and_merge");
    EXPECT_EQ(merges, 1);
    clock.advance(20001);
    ASSERT_TRUE(pump([&] { return countRequests("library_compare_index_and_merge") == merges + 1; }));
}

// A message ends at its NUL wherever the received pieces are cut: sy and nc join to the notice
// sync, ab and c to the text abc. takeSyncRequest clears the request it reports, so the second
// call returns false.
TEST(CloudSocketSplit, StopDuringReceiveIsPrompt) {
    CloudSocket socket(nullptr);
    LogCapture log;
    socket.feed("sy", 2);
    socket.feed(std::string("nc\0ab", 5).data(), 5);
    EXPECT_TRUE(socket.takeSyncRequest());
    EXPECT_FALSE(socket.takeSyncRequest());
    socket.feed("c\0", 2);
    EXPECT_TRUE(log.contains("[CloudSocket] message received: abc"));
    // stop() wakes the receiving thread; a stop that waited for the server would hang here.
    socket.start("1", "x@y");
    socket.stop();
    EXPECT_FALSE(socket.takeSyncRequest());
}

// A secret store that refuses every secret (no session bus): the scrambled password stays where it was.
TEST_F(CloudSyncTest, OldScrambledPasswordStaysWhenTheStoreRefusesIt) {
    struct RefusingStore : MemorySecretStore {
        bool store(const std::string&, const std::string&) override { return false; }
    } refusing;
    auto lib = signIn();
    ASSERT_TRUE(reaches(*lib, CloudLibraryState::Synced));
    const std::string statePath = (lib->libraryFolder / "state").toString();
    const std::string state = scrambleText("older-secret") + file(*lib, "state");
    writeFileOrDie(statePath, state);
    platform::setSecretStore(&refusing);
    CloudLibrary fresh(*service, "me@example.com", false);
    // The result is held until the usual store is back. A failed ASSERT leaves the function at
    // once, and the global pointer would go on naming the destroyed local store.
    const bool loaded = fresh.loadIndexes();
    platform::setSecretStore(&secrets);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(fresh.password, "older-secret");
    EXPECT_EQ(readFileOrEmpty(statePath), state) << "the only copy of the password is kept";
    // The usual store is in place again, yet this save must still write the scrambled password to
    // the first line.
    ASSERT_TRUE(fresh.saveIndexes(false));
    EXPECT_EQ(readFileOrEmpty(statePath).substr(0, state.find('\n')), scrambleText("older-secret")) << "and saved again";
}
