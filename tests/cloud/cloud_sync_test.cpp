/*
 * Tests a cloud library from sign-in to sign-out against the web-service double: state changes,
 * error codes, index merging, and what is kept on disk and at the service. A typical test scripts
 * the double's next replies or hands it changes from another device, requests a login or sync,
 * pumps until the expected state shows, and compares the index, the files and the recorded
 * requests. Scripts, accounts and recorded requests live in the double and last until replaced or
 * reset, so steps within a test depend on their order. The later tests keep a model of what the
 * service should hold and compare both sides with it.
 */
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include <rapidjson/document.h>

#include "cloud/cloud_request.h"
#include "cloud/encodings.h"
#include "cloud_sync_support.h"
#include "fake_clock.h"
#include "log_capture.h"

TEST_F(CloudSyncTest, FirstSignInSyncsAndWritesFiles) {
    ASSERT_TRUE(double_->control("{\"users\":{\"me@example.com\":\"pw\"}}"));
    auto lib = signIn();
    ASSERT_TRUE(lib);
    ASSERT_TRUE(reaches(*lib, CloudLibraryState::Synced));
    // The whole list is compared, so an extra or repeated state change fails too. The number after
    // the last colon is the library's error code at the moment of the callback.
    EXPECT_EQ(listener.states(), (std::vector<std::string>{"state:Disconnected>Login:1", "state:Login>FirstSyncing:0",
                                                           "state:FirstSyncing>Synced:0"}));
    // Nothing has changed here since the sync, so the current index and the copy kept from the
    // sync must be the same text.
    EXPECT_EQ(file(*lib, "index_at_sync"), file(*lib, "index"));
    std::string state = file(*lib, "state");
    // The state file holds seven line ends, and its first line is empty.
    EXPECT_EQ(std::count(state.begin(), state.end(), '\n'), 7);
    EXPECT_EQ(state.substr(0, 1), "\n");
    EXPECT_EQ(secrets.secrets["me@example.com"], "pw");
    EXPECT_TRUE(lib->isLoggedIn());
    // The notification server heard the hello.
    ASSERT_TRUE(pump([&] { return double_->state().find("client_hash") != std::string::npos; }));
    std::string st = double_->state();
    EXPECT_NE(st.find("\"connection_type\": 2"), std::string::npos) << st;
    EXPECT_NE(st.find("\"client_hash\": \"" + service->deviceHash() + "\""), std::string::npos) << st;
    EXPECT_NE(st.find("\"nul\": false"), std::string::npos) << st;
    const std::string identPath = dir.path() + "/cloud/ident";
    // The identity file is read once the service is gone, so a write left until shutdown is
    // included. The path was built before that from the fixture's folder.
    service.reset();
    std::string ident = readFileOrEmpty(identPath);
    EXPECT_NE(ident.find("\n1\tme@example.com\n"), std::string::npos) << ident;
}

TEST_F(CloudSyncTest, MergeTypesLeadToSyncingAndHashesAgree) {
    // The reset empties the double's record between rounds, which is why one merge request is
    // expected each time and not two in the second round. A new address per round gives a library
    // with no earlier index.
    for (int merge : {1, 2}) {
        ASSERT_TRUE(double_->control("{\"reset\":true,\"mergeType\":" + std::to_string(merge) + "}"));
        auto lib = signIn("user" + std::to_string(merge) + "@example.com");
        ASSERT_TRUE(lib);
        ASSERT_TRUE(reaches(*lib, CloudLibraryState::Synced)) << merge;
        std::string st = double_->state();
        // The double's state must contain the SHA-1 of this device's index text, so one differing
        // byte on either side fails the test.
        EXPECT_NE(st.find(sha1Hex(lib->index.write(true))), std::string::npos) << st;
        EXPECT_EQ(countRequests("library_compare_index_and_merge"), 1);
    }
}

TEST_F(CloudSyncTest, SignInFailures) {
    ASSERT_TRUE(double_->control("{\"users\":{\"me@example.com\":\"right\"}}"));
    auto lib = signIn("me@example.com", "wrong");
    ASSERT_TRUE(reaches(*lib, CloudLibraryState::Disconnected));
    EXPECT_EQ(listener.states().back(), "state:Login>Disconnected:-1");
    EXPECT_EQ(lib->lastStatusCode, 401);

    // This reply reports success at both levels and still must not sign in: it ends with -3,
    // whereas the wrong password above ended with -1 and status 401.
    ASSERT_TRUE(double_->control(
        "{\"reset\":true,\"script\":{\"authenticate_user\":[{\"reply\":{\"success\":true,\"data\":{\"login_success\":true,"
        "\"user_id\":\"12\"}}}]}}"));
    lib->requestLogin();
    ASSERT_TRUE(pump([&] { return listener.states().back() == "state:Login>Disconnected:-3"; }));

    // The configuration is shared by the whole process. Port 1 is expected to have no listener, so
    // the connection itself fails and gives -12, with no status from a server. The double's own
    // configuration has to be put back before the next sign-in.
    CloudConfig c = double_->config();
    c.apiUrl = "https://127.0.0.1:1/api";
    setCloudConfig(c);
    lib->requestLogin();
    ASSERT_TRUE(pump([&] { return listener.states().back() == "state:Login>Disconnected:-12"; }));

    // No password known: nothing is sent, and the password is not blamed.
    setCloudConfig(double_->config());
    ASSERT_TRUE(double_->control("{\"reset\":true}"));
    auto other = signIn("other@example.com", "");
    ASSERT_TRUE(reaches(*other, CloudLibraryState::Disconnected));
    // The reset just above cleared the earlier sign-in requests, so zero here speaks for this
    // library alone.
    EXPECT_EQ(countRequests("authenticate_user"), 0);
    EXPECT_EQ(listener.states().back(), "state:Login>Disconnected:" + std::to_string(CloudPasswordNotKept));
}

TEST_F(CloudSyncTest, SyncFailuresByStatus) {
    auto lib = signIn();
    ASSERT_TRUE(reaches(*lib, CloudLibraryState::Synced));
    const std::string before = file(*lib, "index");
    struct Row {
        const char* status;
        const char* expected;
    } rows[] = {{"550", "state:Syncing>Disconnected:-6"}, {"551", "state:Syncing>Disconnected:-5"},
                {"553", "state:Syncing>SyncFailed:-14"}};
    // Statuses 550 and 551 end the sign-in, while 553 only fails the sync. The expected texts
    // differ from row to row, so a state left by the row before cannot satisfy the wait.
    for (const auto& r : rows) {
        // After a row that disconnected, the library has to sign in again before the next sync can
        // be asked for: the 551 row starts this way because 550 ended the session.
        if (!lib->isLoggedIn()) {
            lib->requestLogin();
            ASSERT_TRUE(reaches(*lib, CloudLibraryState::Synced)) << r.status;
        }
        ASSERT_TRUE(double_->control(std::string("{\"script\":{\"library_compare_index_and_merge\":[{\"reply\":{"
                                                 "\"success\":true,\"data\":{\"success\":false,\"status_code\":\"") +
                                     r.status + "\"}}}]}}"));
        lib->requestSync(false);
        ASSERT_TRUE(pump([&] { return listener.states().back() == r.expected; })) << r.status << " "
                                                                                  << listener.states().back();
        // The two statuses that disconnect must also drop the wish to stay signed in; 553 is left
        // out because it keeps the session.
        if (std::string(r.status) != "553") {
            EXPECT_FALSE(lib->rememberSignIn);
        }
        // An empty step stands for the double's ordinary reply, so the next sign-in can sync.
        ASSERT_TRUE(double_->control("{\"script\":{\"library_compare_index_and_merge\":[{}]}}"));
    }
    // A sync reply without "diff": -3, files untouched.
    lib->requestLogin();
    ASSERT_TRUE(reaches(*lib, CloudLibraryState::Synced));
    // Taken after a good sync, so the comparison below shows that the failed one wrote neither
    // file.
    const std::string index = file(*lib, "index"), atSync = file(*lib, "index_at_sync");
    ASSERT_TRUE(double_->control(
        "{\"script\":{\"library_compare_index_and_merge\":[{\"reply\":{\"success\":true,\"data\":{\"success\":true}}}]}}"));
    lib->requestSync(false);
    ASSERT_TRUE(pump([&] { return listener.states().back() == "state:Syncing>SyncFailed:-3"; }));
    EXPECT_EQ(file(*lib, "index"), index);
    EXPECT_EQ(file(*lib, "index_at_sync"), atSync);
}

TEST_F(CloudSyncTest, ServerErrorsNeverFlush) {
    auto lib = signIn();
    ASSERT_TRUE(reaches(*lib, CloudLibraryState::Synced));
    const std::string index = file(*lib, "index"), atSync = file(*lib, "index_at_sync"), state = file(*lib, "state");
    const char* err = "{\"reply\":{\"success\":true,\"data\":{\"success\":false,\"status_code\":\"%s\"}}}";
    // Fills the three-digit status into the reply template; the result is far shorter than the
    // buffer, so nothing is cut off.
    auto step = [&](const char* code) {
        char buf[256];
        std::snprintf(buf, sizeof buf, err, code);
        return std::string(buf);
    };
    // The steps are used up in order: 503, 503 and 500 for the three rounds, then an ordinary
    // reply for the sync after the loop.
    ASSERT_TRUE(double_->control("{\"script\":{\"library_compare_index_and_merge\":[" + step("503") + "," + step("503") +
                                 "," + step("500") + ",{}]}}"));
    for (int i = 0; i < 3; ++i) {
        lib->requestSync(false);
        ASSERT_TRUE(pump([&] { return listener.states().back() == "state:Syncing>SyncFailed:-2"; })) << i;
        ASSERT_TRUE(pump([&] { return !lib->machine().hasPending; }));
        // Each round ends in the same text, so without this marker the next wait would be
        // satisfied at once by the round before. It begins with "state:" because states() would
        // otherwise filter it out.
        listener.trace.push_back("state:mark");
        // The count goes 1, 2, 3 over the rounds and returns to 0 after the good sync below.
        EXPECT_EQ(lib->serverErrorRetries, i + 1);
        EXPECT_EQ(lib->lastStatusCode, i < 2 ? 503 : 500);  // the "%1" of the server-error message
    }
    EXPECT_EQ(countRequests("flush_user_library_data"), 0);
    EXPECT_EQ(file(*lib, "index"), index);
    EXPECT_EQ(file(*lib, "index_at_sync"), atSync);
    // Three server errors in a row must leave the index, its copy from the last sync and the state
    // file byte for byte as they were, and must not lead to a flush request.
    EXPECT_EQ(file(*lib, "state"), state);
    lib->requestSync(false);
    ASSERT_TRUE(pump([&] { return listener.states().back() == "state:Syncing>Synced:0"; }));
    EXPECT_EQ(lib->serverErrorRetries, 0);

    // Entered directly, the flush sends permanent_delete and starts over.
    lib->forceState(CloudLibraryState::FlushingUserData);
    ASSERT_TRUE(reaches(*lib, CloudLibraryState::Synced));
    std::string rec = double_->requests();
    EXPECT_NE(rec.find("[\"permanent_delete\", \"true\"]"), std::string::npos) << rec;
    EXPECT_NE(listener.states().back().find("FirstSyncing>Synced"), std::string::npos);

    // Releasing the device sends the flush without permanent_delete and ends Disconnected.
    ASSERT_TRUE(double_->control("{\"reset\":true,\"script\":{\"flush_user_library_data\":[{\"raw\":\"oops\"}]}}"));
    lib->signOut(true);
    ASSERT_TRUE(reaches(*lib, CloudLibraryState::Disconnected));
    rec = double_->requests();
    EXPECT_NE(rec.find("flush_user_library_data"), std::string::npos);
    EXPECT_EQ(rec.find("permanent_delete"), std::string::npos);
}

TEST_F(CloudSyncTest, SignOutDuringStalledSyncAborts) {
    auto lib = signIn();
    ASSERT_TRUE(reaches(*lib, CloudLibraryState::Synced));
    CloudConfig c = double_->config();
    c.stallTimeoutSec = 0;
    setCloudConfig(c);
    // The stall lasts 30 seconds and the check below allows 8, so waiting for the double to finish
    // cannot pass the test.
    ASSERT_TRUE(double_->control("{\"script\":{\"library_compare_index_and_merge\":[{\"fault\":\"stall\",\"seconds\":30}]}}"));
    lib->requestSync(false);
    // Sign-out must come while the library is syncing; asked for earlier, there would be no
    // transfer to abort.
    ASSERT_TRUE(pump([&] { return lib->state() == CloudLibraryState::Syncing; }));
    lib->signOut(false);
    service->update();
    // The hand-over has begun: waiting for the aborted transfer (1), or past it already (2) when
    // the transfer ended at once (a pass that also wrote the identity file gives it that time).
    EXPECT_NE(lib->machine().handOverGate.load(), 0);
    lib->signOut(false);  // asked twice: the wait is re-armed
    EXPECT_EQ(lib->machine().handOverGate.load(), 0);
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(reaches(*lib, CloudLibraryState::Disconnected, 10000));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8));
    // The gate must be back at 0, so that the next sign-in does not start with a hand-over half
    // done.
    EXPECT_EQ(lib->machine().handOverGate.load(), 0);
    // A sign-in right after is not confused by the aborted reply.
    setCloudConfig(double_->config());
    // Replaces the stalling script with an ordinary reply for the merge that follows the new
    // sign-in.
    ASSERT_TRUE(double_->control("{\"script\":{\"library_compare_index_and_merge\":[{}]}}"));
    lib->requestLogin();
    ASSERT_TRUE(reaches(*lib, CloudLibraryState::Synced));
}

TEST_F(CloudSyncTest, HostileDiffAndEmail) {
    auto lib = signIn();
    ASSERT_TRUE(reaches(*lib, CloudLibraryState::Synced));
    // Both the id and the last part of the path are "../x". Used as a file name, such an id would
    // lead out of the folder it is joined to, which is why the test looks for an x directly under
    // the cloud folder.
    ASSERT_TRUE(double_->control(
        "{\"pendingDiff\":{\"me@example.com\":{\"additions\":[\"../x||CLOUD_ID_LIBRARY:1000000000002/x:../x\"],"
        "\"deletions\":[],\"moves\":[]}}}"));
    LogCapture log;
    lib->requestSync(false);
    // The line is left out; the sync goes on without it.
    ASSERT_TRUE(pump([&] { return listener.states().back() == "state:Syncing>Synced:0"; }));
    EXPECT_FALSE(lib->index.findById("../x"));
    EXPECT_FALSE(path(dir.path() + "/cloud/x").exists());
    // The slash in this address would split a folder name in two, so no library may be made and no
    // folder "a" may appear.
    EXPECT_FALSE(makeCloudLibrary(*service, "a/b@x", false));
    EXPECT_FALSE(path(dir.path() + "/cloud/a").exists());
}

TEST_F(CloudSyncTest, RetryAfterUnreachableWhileDisconnected) {
    // The clock is replaced before the sign-in, so the retry's waiting time runs on it and not on
    // real time.
    FakeClock& clock = useFakeClock();
    auto lib = signIn();
    ASSERT_TRUE(reaches(*lib, CloudLibraryState::Synced));
    lib->signOut(false);
    ASSERT_TRUE(reaches(*lib, CloudLibraryState::Disconnected));
    // The sign-in above has already been counted, so the checks below compare with this number and
    // not with zero.
    const int logins = countRequests("authenticate_user");
    lib->scheduleRetry();
    // One pass with the clock standing still must not send a login, since the retry is not due
    // yet.
    service->update();
    EXPECT_EQ(countRequests("authenticate_user"), logins);
    // Goes one unit past 30000, after which the retry is due. Exactly one more login is expected,
    // so a retry that fires twice fails the test.
    clock.advance(30001);
    ASSERT_TRUE(reaches(*lib, CloudLibraryState::Synced));
    EXPECT_EQ(countRequests("authenticate_user"), logins + 1);
}

TEST_F(CloudSyncTest, DiffLineNamingDotDotIsLeftOut) {
    auto lib = signIn();
    ASSERT_TRUE(reaches(*lib, CloudLibraryState::Synced));
    const std::string id = "11112222333344445555666677778888";
    // The id is an ordinary one here and only the path contains "..", so the refusal has to come
    // from the check of the path.
    ASSERT_TRUE(double_->control("{\"pendingDiff\":{\"me@example.com\":{\"additions\":[\"" + id +
                                 "||CLOUD_ID_LIBRARY:1000000000002/../x.kvq:" + id + "\"],\"deletions\":[],\"moves\":[]}}}"));
    LogCapture log;
    lib->requestSync(false);
    // The first sign-in left "state:FirstSyncing>Synced:0", which is a different text, so this
    // wait can only be met by the sync just requested.
    ASSERT_TRUE(pump([&] { return listener.states().back() == "state:Syncing>Synced:0"; }))
        << listener.states().back();
    EXPECT_FALSE(lib->index.findById(id));
    EXPECT_TRUE(log.contains("invalid path item"));
}

namespace {
// The line the double holds for an entry of the user, "" when it holds none.
std::string serverLine(CloudDouble& d, const std::string& email, const std::string& id) {
    rapidjson::Document doc;
    // A failed parse gives a text no entry can have. An empty result would look like "no such
    // entry" and could agree with an empty model.
    if (!parseCloudJson(d.serverIndex(), doc) || !doc.IsObject()) return "(unreadable)";
    auto lines = doc.FindMember(email.c_str());
    if (lines == doc.MemberEnd()) return "";
    // The id is compared together with the bar after it, so 4300 does not match a line for 43001.
    for (const auto& l : lines->value.GetArray())
        if (std::string s = l.GetString(); s.rfind(id + "|", 0) == 0) return s;
    return "";
}

// The lines of one kind ("additions", "deletions", "moves") the last merge request sent.
std::vector<std::string> lastSent(CloudDouble& d, const char* kind) {
    rapidjson::Document doc;
    std::vector<std::string> out;
    if (!parseCloudJson(d.requests(), doc) || !doc.IsArray()) return {"(unreadable)"};
    const rapidjson::Value* diff = nullptr;
    // Later requests overwrite the pointer, so the last merge with a diff wins. It points into the
    // parsed document, so the lines are copied out before that goes.
    for (const auto& r : doc.GetArray()) {
        if (!r.HasMember("method") || std::string(r["method"].GetString()) != "library_compare_index_and_merge") continue;
        for (const auto& p : r["parameters"].GetArray())
            if (std::string(p[0].GetString()) == "diff") diff = &p[1];
    }
    // A missing request or list gives a marker and not an empty list, because the callers compare
    // with an empty list to show that nothing was sent.
    if (!diff || !diff->IsObject() || !diff->HasMember(kind)) return {"(no diff)"};
    for (const auto& l : (*diff)[kind].GetArray()) out.push_back(l.GetString());
    return out;
}
}  // namespace

// Two devices share a library: this one, and another whose changes the service passes on. A
// change of this device is sent until the service confirms it and never after, so it cannot undo
// what another device did since; a failed sync sends it again once. After every sync the service
// holds what the model says and this device agrees.
TEST_F(CloudSyncTest, AChangeIsSentUntilTheServiceConfirmsItAndNeverAfter) {
    auto lib = syncedLibrary();
    ASSERT_TRUE(lib);
    const std::string id = "4300";
    const std::string inLibrary = "4300|file_size=3|CLOUD_ID_LIBRARY:1000000000002/x.kvq:4300";
    // Changed by otherDevice and moveToBin along with the change they make; empty while the design
    // does not exist. expectAgree holds both the service and this device to it.
    std::string model;  // the service's line for the design
    auto sync = [&] {
        lib->requestSync(false);
        return reaches(*lib, CloudLibraryState::Synced);
    };
    auto expectAgree = [&](const std::string& step) {
        EXPECT_EQ(serverLine(*double_, "me@example.com", id), model) << step;
        CloudEntryPtr e = lib->index.findById(id);
        EXPECT_EQ(e ? e->lineText() : std::string(), model) << step;
    };
    auto otherDevice = [&](const char* kind, const std::string& line) {
        // The kind is named twice in this object, first with an empty list and then with the line,
        // and the test counts on the later one being used.
        ASSERT_TRUE(double_->control("{\"pendingDiff\":{\"me@example.com\":{\"additions\":[],\"deletions\":[],\"moves\":[]," +
                                     std::string("\"") + kind + "\":[\"" + line + "\"]}}}"));
        model = line;
    };
    auto moveToBin = [&] {
        // Changes this device's index only; the service hears of it at the next sync. The null
        // name leaves the design's name as it is.
        ASSERT_TRUE(lib->index.move(lib->index.findById(id), *lib->index.findById(CloudIds::RecycleBin), nullptr));
        model = lib->index.findById(id)->lineText();
        // If the move left the line unchanged, the later comparisons would prove nothing.
        ASSERT_NE(model, inLibrary);
    };
    const std::vector<std::string> nothing;

    otherDevice("additions", inLibrary);
    ASSERT_TRUE(sync());
    expectAgree("added on the other device");
    moveToBin();
    ASSERT_TRUE(sync());
    expectAgree("moved to the bin here");
    EXPECT_EQ(lastSent(*double_, "moves"), std::vector<std::string>{model});

    // The other device undoes the bin move that this one has already had confirmed. If this device
    // sent its old move again, the design would return to the bin, so all three syncs must send an
    // empty list of moves, including the first, which brings the restored line.
    otherDevice("moves", inLibrary);
    for (const char* step : {"restored on the other device", "a sync with no change", "another sync with no change"}) {
        ASSERT_TRUE(sync()) << step;
        expectAgree(step);
        EXPECT_EQ(lastSent(*double_, "moves"), nothing) << step;
    }

    // The service takes the change but its reply is lost: the next sync sends it once more.
    moveToBin();
    // The first merge gets an HTTP 500 page and the second an ordinary reply, so the change is
    // still unconfirmed when the next sync starts.
    ASSERT_TRUE(double_->control("{\"script\":{\"library_compare_index_and_merge\":[{\"fault\":\"html500\"},{}]}}"));
    lib->requestSync(false);
    ASSERT_TRUE(reaches(*lib, CloudLibraryState::SyncFailed));
    ASSERT_TRUE(sync());
    EXPECT_EQ(lastSent(*double_, "moves"), std::vector<std::string>{model});
    expectAgree("sent again after a failed sync");
    // Repeats the check after a resend: once confirmed, the change sent a second time must be
    // forgotten just as one confirmed at the first attempt.
    otherDevice("moves", inLibrary);
    for (const char* step : {"restored again on the other device", "a sync with no change after"}) {
        ASSERT_TRUE(sync()) << step;
        expectAgree(step);
        EXPECT_EQ(lastSent(*double_, "moves"), nothing) << step;
    }
}

// A merge reply whose changes are not three lists of lines cannot be applied: the sync fails as
// an unexpected reply and the index stays as it was.
TEST_F(CloudSyncTest, AMergeReplyWhoseChangesAreMisshapenFailsTheSync) {
    auto lib = syncedLibrary();
    ASSERT_TRUE(lib);
    // A valid line for an id the library does not have. Placed beside the broken parts, it reveals
    // a reply that was applied in part before the fault was noticed.
    const std::string good = "\"4246|file_size=3|CLOUD_ID_LIBRARY:1000000000002/good.kvq:4246\"";
    // Each reply breaks the shape in its own way: a text where a list belongs, a missing list, an
    // object where a list belongs, a number after a valid line, and no lists at all.
    for (const std::string& diff : std::vector<std::string>{"{\"additions\":\"notalist\",\"deletions\":[],\"moves\":[]}",
                                   "{\"additions\":[" + good + "],\"deletions\":[]}",
                                   "{\"additions\":[" + good + "],\"deletions\":{},\"moves\":[]}",
                                   "{\"additions\":[" + good + ",5],\"deletions\":[],\"moves\":[]}",
                                   "{}"}) {
        SCOPED_TRACE(diff);
        const std::string before = lib->index.write(true);
        // The empty second step leaves an ordinary reply ready; after the last round it serves the
        // sync that must succeed again.
        ASSERT_TRUE(double_->control("{\"script\":{\"library_compare_index_and_merge\":[{\"reply\":{\"success\":true,"
                                     "\"data\":{\"success\":true,\"diff\":" + diff + "}}},{}]}}"));
        lib->requestSync(false);
        ASSERT_TRUE(reaches(*lib, CloudLibraryState::SyncFailed));
        EXPECT_EQ(lib->errorCode, CloudUnexpectedReply);
        // Compares the whole index text, so a changed or removed entry is noticed as well as the
        // added one looked for next.
        EXPECT_EQ(lib->index.write(true), before);
        EXPECT_FALSE(lib->index.findById("4246"));
    }
    lib->requestSync(false);
    ASSERT_TRUE(reaches(*lib, CloudLibraryState::Synced)) << "a well-formed reply syncs again";
}

// A design lies in its folder by the folder's id. Whatever the order of a put on this device and a
// rename or a move to the recycle bin of its folder (on the other device, or here while the other
// device puts), and whether the design was uploaded yet or not, it ends listed in the folder where
// the folder now is, here and, after the next sync, at the service.
TEST_F(CloudSyncTest, ADesignFollowsItsFolderMovedOrRenamedWhileItWasPut) {
    auto lib = syncedLibrary();
    ASSERT_TRUE(lib);
    const std::string email = "me@example.com";
    const std::string doc = "a design put into a folder another device moves";
    auto control = [&](const std::string& kind, const std::string& line) {
        ASSERT_TRUE(double_->control("{\"pendingDiff\":{\"" + email + "\":{\"additions\":[],\"deletions\":[],\"moves\":[]," +
                                     "\"" + kind + "\":[\"" + line + "\"]}}}"));
    };
    auto sync = [&] {
        lib->requestSync(false);
        return reaches(*lib, CloudLibraryState::Synced);
    };
    // Puts a design into the folder and returns its id, or an empty text if no entry was made. On
    // return the design is either uploaded and synced or, with uploadFails, still known to this
    // device alone. The checks inside do not stop the test, so the caller tests the id.
    auto putHere = [&](const std::string& folderId, bool uploadFails) -> std::string {
        // The put meets failing replies, and the ordinary one at the end is there for the later
        // retryUploads.
        if (uploadFails)
            EXPECT_TRUE(double_->control("{\"script\":{\"upload_cloud_user_created_file\":[{\"fault\":\"html500\"},"
                                         "{\"fault\":\"html500\"},{}]}}"));
        // Results from earlier cases are still in the list, so the search for a failed upload
        // starts after them.
        const size_t before = listener.files().size();
        CloudEntryPtr entry;
        EXPECT_TRUE(lib->addFile(lib->index.findById(folderId), "part.kvq", doc.data(), static_cast<int32_t>(doc.size()),
                                 path(), kTestPng.data(), static_cast<int32_t>(kTestPng.size()), path(), &entry, true));
        if (!entry) return std::string();
        if (uploadFails) {
            EXPECT_TRUE(pump([&] {
                const auto f = listener.files();
                // The text is "files:kind:code". An upload reports kind 3 here, and a code other
                // than 0 means that it failed.
                for (size_t i = before; i < f.size(); ++i)
                    if (f[i].rfind("files:3:", 0) == 0 && f[i] != "files:3:0") return true;
                return false;
            }));
            EXPECT_TRUE(lib->index.findById(entry->id) && lib->index.findById(entry->id)->isLocalOnly());
        } else {
            // Waits for both: no entry left to upload, and the library at rest in Synced after the
            // upload.
            EXPECT_TRUE(pump([&] { return lib->localOnlyCount == 0 && lib->state() == CloudLibraryState::Synced; }));
        }
        return entry->id;
    };

    enum Order { MovedThereAfterUpload, MovedThereBeforeUpload, MovedThereWhilePutHereUnsent, MovedHereWhilePutThere };
    // A folder's line is its id, two bars, this path, the id again and "/.". The path carries both
    // the name and the id of the folder, and the name may be out of date while the id still fits.
    const std::string work = "CLOUD_ID_LIBRARY:1000000000002/Work:";
    const struct {
        const char* name;
        const char* newPlace;  // the folder's path after the move, before its id
        Order order;
    } cases[] = {
        {"renamed there after the upload", "CLOUD_ID_LIBRARY:1000000000002/Work 2:", MovedThereAfterUpload},
        {"binned there after the upload", "CLOUD_ID_RECYCLE_BIN:1000000000005/Work:", MovedThereAfterUpload},
        {"renamed there before the upload's sync", "CLOUD_ID_LIBRARY:1000000000002/Work 2:", MovedThereBeforeUpload},
        {"binned there before the upload's sync", "CLOUD_ID_RECYCLE_BIN:1000000000005/Work:", MovedThereBeforeUpload},
        {"renamed there, not yet uploaded here", "CLOUD_ID_LIBRARY:1000000000002/Work 2:", MovedThereWhilePutHereUnsent},
        {"binned there, not yet uploaded here", "CLOUD_ID_RECYCLE_BIN:1000000000005/Work:", MovedThereWhilePutHereUnsent},
        {"renamed here, put there", "CLOUD_ID_LIBRARY:1000000000002/Work 2:", MovedHereWhilePutThere},
        {"binned here, put there", "CLOUD_ID_RECYCLE_BIN:1000000000005/Work:", MovedHereWhilePutThere},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a folder of its own, since those of earlier cases stay in the library.
        // The first id is 28 sevens and "10", the eighth ends in "17".
        const std::string folderId = std::string(28, '7') + std::to_string(10 + n++);
        control("additions", folderId + "||" + work + folderId + "/.");
        ASSERT_TRUE(sync());
        ASSERT_TRUE(lib->index.findById(folderId));
        const std::string moved = folderId + "||" + c.newPlace + folderId + "/.";
        std::string designId;
        switch (c.order) {
            case MovedThereAfterUpload:
                // The design is already at the service under the old path when the folder's move
                // arrives with the sync.
                designId = putHere(folderId, false);
                control("moves", moved);
                ASSERT_TRUE(sync());
                break;
            case MovedThereBeforeUpload:
                // Set before the put and without a sync of its own: the sync that follows the
                // upload is the one to bring the move.
                control("moves", moved);
                designId = putHere(folderId, false);
                break;
            case MovedThereWhilePutHereUnsent:
                // The design is still local when the move arrives, so the folder changes place
                // under an entry the service does not know.
                designId = putHere(folderId, true);
                control("moves", moved);
                ASSERT_TRUE(sync());
                break;
            case MovedHereWhilePutThere: {
                const std::string newName = "Work 2";
                // The new place decides which change is made here: a path starting with the
                // recycle bin is a move that keeps the name, the other a rename within the
                // library.
                const bool binned = std::string(c.newPlace).rfind("CLOUD_ID_RECYCLE_BIN", 0) == 0;
                ASSERT_TRUE(lib->index.move(lib->index.findById(folderId),
                                            *lib->index.findById(binned ? CloudIds::RecycleBin : CloudIds::Library),
                                            binned ? nullptr : &newName));
                // The counter has already gone up, so the seventh case has a folder ending in "16"
                // and a design of 30 fives and "17".
                designId = std::string(30, '5') + std::to_string(10 + n);
                // The other device has not heard of the move, so its line still gives the folder's
                // old path. The folder's id in that path has to win: the design must end under
                // "Work 2" or in the bin, not under a "Work" that is gone.
                control("additions", designId + "|file_size=3|" + work + folderId + "/theirs.kvq:" + designId);
                ASSERT_TRUE(sync());
                break;
            }
        }
        ASSERT_FALSE(designId.empty());
        // The design not yet uploaded goes up now, wherever its folder went.
        if (lib->localOnlyCount != 0) {
            lib->retryUploads();
            EXPECT_TRUE(pump([&] { return lib->localOnlyCount == 0 && lib->state() == CloudLibraryState::Synced; }))
                << ::testing::PrintToString(listener.files());
        }
        // A further sync, so that a design line this device changed while following its folder
        // also reaches the service before the two are compared.
        ASSERT_TRUE(sync());
        CloudEntryPtr folder = lib->index.findById(folderId);
        ASSERT_TRUE(folder);
        // The folder must stay where the move put it; a design arriving with the old path must not
        // pull it back.
        EXPECT_EQ(folder->lineText(), moved);
        CloudEntryPtr design = lib->index.findById(designId);
        ASSERT_TRUE(design) << "the design is gone";
        EXPECT_FALSE(design->isLocalOnly());
        EXPECT_TRUE(design->isChildOf(*folder)) << design->lineText();
        bool listed = false;
        // Being a child by its line and being listed in the folder's view are checked separately,
        // as a view could miss an entry whose line is right.
        for (const auto& e : lib->index.children(*folder, false)) listed = listed || e->id == designId;
        EXPECT_TRUE(listed) << "the folder's view lists the design";
        // A device that takes the service's lines afresh lists the design in the folder too.
        rapidjson::Document served;
        ASSERT_TRUE(parseCloudJson(double_->serverIndex(), served) && served.IsObject());
        CloudIndex other;
        // The served lines have paths that begin at the fixed folders, so a new index needs these
        // first. A line that cannot be parsed gives null and is passed over.
        other.addFixedFolders();
        for (const auto& l : served[email.c_str()].GetArray())
            if (CloudEntryPtr e = CloudIndex::parseLine(l.GetString())) other.add(e);
        // Done after the last line is added, because a design can come before its folder in the
        // served list.
        other.followFolders();
        CloudEntryPtr otherFolder = other.findById(folderId), otherDesign = other.findById(designId);
        ASSERT_TRUE(otherFolder && otherDesign);
        EXPECT_TRUE(otherDesign->isChildOf(*otherFolder)) << otherDesign->lineText();
        const std::string designPlace = std::string(c.newPlace) + folderId + "/";
// The design's own line must name the new place too: for the first case it contains
// "|CLOUD_ID_LIBRARY:1000000000002/Work 2:", the folder's id and a slash. The bar in front ties
// the match to the start of the path.
EXPECT_NE(design->lineText().find("|" + designPlace), std::string::npos) << design->lineText();
    }
}
