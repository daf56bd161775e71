// The batch page's decisions without devices: the device tree's check
// boxes, find and rename, the device transitions, upgrade progress values
// and the sub-dialogs' checks.
#include <gtest/gtest.h>

#include <string>

#include "batchforms.h"
#include "batchrun.h"
#include "batchtree.h"
#include "language.h"
#include "sondel.h"
#include "tool.h"
#include "zantest/tempdir.h"

namespace {

// Builds a device map keyed by MAC, setting each record's MAC and IP; a repeated MAC would land on
// the same key and overwrite the earlier IP, so every test map holds one record per MAC.
CBatchTree::DeviceMap MapOf(const std::vector<std::pair<std::string, std::string>>& macIp) {
    CBatchTree::DeviceMap map;
    for (const auto& [mac, ip] : macIp) {
        map[mac].m_strMac = mac;
        map[mac].m_strIp = ip;
    }
    return map;
}

// Count() counts devices only (three devices give 3), so this vector holds the device ticks in
// shown order and the root's tick is read separately through RootChecked.
std::vector<bool> Ticks(const CBatchTree& t) {
    std::vector<bool> v;
    for (size_t i = 0; i < t.Count(); ++i) v.push_back(t.Item(i).checked);
    return v;
}

TEST(BatchTree, RootAndDeviceBoxesFollowEachOther) {
    auto map = MapOf({{"A", "10.0.0.1"}, {"B", "10.0.0.2"}, {"C", "10.0.0.3"}});
    CBatchTree t;
    t.Refill(map);
    ASSERT_EQ(3u, t.Count());
    EXPECT_EQ(u"10.0.0.1", t.Item(0).text);
    // With the root unticked, a click on it ticks all three devices; ClickCheck returns true
    // because the target exists.
    EXPECT_TRUE(t.ClickCheck(CBatchTree::ROOT_ITEM));
    EXPECT_EQ((std::vector<bool>{true, true, true}), Ticks(t));
    EXPECT_TRUE(t.RootChecked());
    // Unticking B leaves A and C, so CheckedCount drops from 3 to 2.
    t.ClickCheck(1);
    EXPECT_FALSE(t.RootChecked()) << "unchecking any device unchecks the root";
    EXPECT_EQ(2, t.CheckedCount());
    t.ClickCheck(1);
    EXPECT_TRUE(t.RootChecked()) << "checking the last unchecked device checks the root";
    // The root is ticked again at this point, so this click unticks every device.
    t.ClickCheck(CBatchTree::ROOT_ITEM);
    EXPECT_EQ((std::vector<bool>{false, false, false}), Ticks(t));
    // Index 7 is past the three items, so the click is refused and returns false.
    EXPECT_FALSE(t.ClickCheck(7));
}

TEST(BatchTree, SearchKeepsTheTicksOfDevicesFoundAgain) {
    auto map = MapOf({{"A", "10.0.0.1"}, {"B", "10.0.0.2"}, {"C", "10.0.0.3"}});
    CBatchTree t;
    t.Refill(map);
    t.ClickCheck(0);
    t.ClickCheck(2);
    // ResetForSearch empties the shown tree (Count becomes 0) while the ticks of A and C stay
    // remembered by MAC for the refill.
    t.ResetForSearch();
    // The search frees the records before the next map comes.
    map.clear();
    // Clearing the map after the reset checks that the tree no longer needs the old records once
    // the reset has run.
    EXPECT_EQ(0u, t.Count());
    map = MapOf({{"A", "10.0.0.1"}, {"B", "10.0.0.2"}, {"D", "10.0.0.4"}});
    // An empty filter shows every device of the new map: A, B, D. A gets its tick back, B was
    // never ticked, D is new, and C's tick has no device to attach to.
    t.RefillAfterSearch(map, {});
    EXPECT_EQ((std::vector<bool>{true, false, false}), Ticks(t))
        << "A found again keeps its tick; C is gone; D is new";
    EXPECT_FALSE(t.RootChecked());

    // The root ticks A, B and D, so the next search finds all three ticked and the root follows.
    t.ClickCheck(CBatchTree::ROOT_ITEM);
    t.ResetForSearch();
    t.RefillAfterSearch(map, {});
    EXPECT_EQ((std::vector<bool>{true, true, true}), Ticks(t));
    EXPECT_TRUE(t.RootChecked()) << "every device ticked again: the root too";

    // Show all keeps the ticks too, and so does a second search fill
    // without a search start.
    t.Refill(map);
    EXPECT_EQ((std::vector<bool>{true, true, true}), Ticks(t));
    // Unticking B makes the following pair of search fills a check that a repeated fill changes no
    // tick.
    t.ClickCheck(1);
    t.ResetForSearch();
    t.RefillAfterSearch(map, {});
    t.RefillAfterSearch(map, {});
    // B stays unticked after both fills, so the root stays off.
    EXPECT_EQ((std::vector<bool>{true, false, true}), Ticks(t));
    EXPECT_FALSE(t.RootChecked());
}

// The ticks are the installer's choice: a filter shows some of them, show
// all brings back every one, those made while filtered included.
TEST(BatchTree, TicksSurviveAFilterAndShowAll) {
    auto map = MapOf(
        {{"A", "192.168.1.10"}, {"B", "192.168.10.2"}, {"C", "10.0.0.3"}, {"D", "192.168.1.44"}});
    CBatchTree t;
    t.Refill(map);
    t.ClickCheck(2);  // C, which the filter hides
    t.Filter(map, "192.168.1.");
    ASSERT_EQ(2u, t.Count());
    EXPECT_EQ((std::vector<bool>{false, false}), Ticks(t));
    // Index 1 of the filtered tree is D.
    t.ClickCheck(1);  // D, while filtered
    // The wider filter shows A, B and D in that order, and D keeps the tick made while filtered.
    t.Filter(map, "192.168.");
    EXPECT_EQ((std::vector<bool>{false, false, true}), Ticks(t)) << "A, B, D";
    // Only A, B and D get ticked here. C was ticked before, so after show all every one of the
    // four is ticked and the root is too.
    t.ClickCheck(CBatchTree::ROOT_ITEM);  // every device the filter shows
    EXPECT_TRUE(t.RootChecked());
    t.Refill(map);
    EXPECT_EQ((std::vector<bool>{true, true, true, true}), Ticks(t))
        << "the hidden device keeps its tick beside those made while filtered";
    EXPECT_TRUE(t.RootChecked());
    t.Filter(map, "10.0.");
    t.ClickCheck(CBatchTree::ROOT_ITEM);  // unticks C alone
    t.Refill(map);
    EXPECT_EQ((std::vector<bool>{true, true, false, true}), Ticks(t));
    EXPECT_FALSE(t.RootChecked());
    // A run takes the ticked devices the tree shows.
    t.Filter(map, "192.168.1.");
    // CheckedItems gives indices into the shown items: A and D are shown as 0 and 1, both ticked,
    // while the ticked B stays hidden and out of the list.
    EXPECT_EQ((std::vector<size_t>{0, 1}), t.CheckedItems());
}

// A search refills the tree through the find filter in force, as the find
// box still shows it: a device ticked before but hidden by the filter stays
// out of the run. Show all ends the filter for the searches after it.
TEST(BatchTree, SearchAppliesTheFindFilterAgain) {
    // A fresh map is built for each search because the search loop below replaces the map after
    // every reset.
    const auto fleet = [] {
        return MapOf({{"A", "127.0.1.2"},
                      {"B", "127.0.1.21"},
                      {"C", "127.0.1.4"},
                      {"D", "127.0.1.29"},
                      {"E", "127.0.1.3"}});
    };
    // Collects the shown item texts, which hold the bare addresses while no result has been set.
    const auto ips = [](const CBatchTree& t) {
        std::vector<std::u16string> v;
        for (size_t i = 0; i < t.Count(); ++i) v.push_back(t.Item(i).text);
        return v;
    };
    auto map = fleet();
    CBatchTree t;
    t.Refill(map);
    t.ClickCheck(2);  // C, 127.0.1.4
    t.Filter(map, "127.0.1.2");
    t.ClickCheck(CBatchTree::ROOT_ITEM);
    const std::vector<std::u16string> filtered = {u"127.0.1.2", u"127.0.1.21", u"127.0.1.29"};
    ASSERT_EQ(filtered, ips(t));
    // Two rounds show that the filter holds across more than one search, not only the first.
    for (int search = 0; search < 2; ++search) {
        t.ResetForSearch();
        map = fleet();
        t.RefillAfterSearch(map, "127.0.1.2");
        EXPECT_EQ(filtered, ips(t)) << "search " << search;
        EXPECT_FALSE(t.AllShown());
        EXPECT_EQ(3, t.CheckedCount()) << "the hidden device takes no part in a run";
        EXPECT_TRUE(t.RootChecked());
    }
    // Show all brings back all five: A, B, D and the hidden C are ticked, and E is not, giving 4.
    t.Refill(map);
    EXPECT_EQ(5u, t.Count());
    EXPECT_EQ(4, t.CheckedCount()) << "the hidden device kept its tick";
    t.ResetForSearch();
    map = fleet();
    // An empty filter after show all must yield all five devices, proving the earlier filter was
    // dropped rather than kept for later searches.
    t.RefillAfterSearch(map, {});
    EXPECT_EQ(5u, t.Count()) << "show all ended the filter";
    EXPECT_TRUE(t.AllShown());
}

// A result shown beside a device follows a change of language; a text of
// its own (no result) stays.
TEST(BatchTree, ResultsFollowTheLanguage) {
    auto map = MapOf({{"A", "10.0.0.1"}, {"B", "10.0.0.2"}, {"C", "10.0.0.3"}});
    CBatchTree t;
    t.Refill(map);
    // Loads a language file from the source tree's Lang folder into the shared CLanguage instance;
    // the tree's texts are checked against CLanguage::GetText after each load.
    auto load = [](const char* file) {
        ASSERT_TRUE(CLanguage::GetInstance()->Load(
            Tool::ToWide(std::string(OSTREL_SOURCE_DIR) + "/Config File/Lang/" + file), true));
    };
    load("Ru.lang");
    // A result key with percent 0 renders as the address, two spaces, then the key's text in the
    // loaded language.
    t.SetResult(0, {"tx.success", 0});
    t.SetResult(1, {nullptr, 42});
    // A text set directly carries no result, so Retranslate has nothing to redo for this item.
    t.SetText(2, u"10.0.0.3  own");
    EXPECT_EQ(u"10.0.0.1  " + CLanguage::GetText("tx.success"), t.Item(0).text);
    EXPECT_EQ(u"10.0.0.2  42%", t.Item(1).text);
    const std::u16string russian = t.Item(0).text;
    // Retranslate returns whether any text changed; reloading nothing leaves every text as it was,
    // so it returns false.
    EXPECT_FALSE(t.Retranslate()) << "same language, same texts";

    load("Ar.lang");
    // The success text differs in the new language, so item 0 is rewritten and Retranslate returns
    // true, while the percentage and own texts stay.
    EXPECT_TRUE(t.Retranslate());
    EXPECT_EQ(u"10.0.0.1  " + CLanguage::GetText("tx.success"), t.Item(0).text);
    EXPECT_NE(russian, t.Item(0).text);
    EXPECT_EQ(u"10.0.0.2  42%", t.Item(1).text);
    EXPECT_EQ(u"10.0.0.3  own", t.Item(2).text);

    // The bare address carries no result; a rename drops it.
    t.SetResult(0, {});
    EXPECT_EQ(u"10.0.0.1", t.Item(0).text);
    t.SetResult(1, {"tx.fail", 0});
    EXPECT_EQ(1, t.Rename("B"));
    load("eng.lang");
    t.Retranslate();
    EXPECT_EQ(u"10.0.0.2", t.Item(1).text);
}

TEST(BatchTree, FindKeepsMatchingDevicesAndRenameRelabels) {
    auto map = MapOf({{"A", "192.168.1.10"}, {"B", "192.168.10.2"}, {"C", "10.0.0.3"}});
    CBatchTree t;
    t.Refill(map);
    // The generation is taken before filtering so the test can show that a refill of the tree
    // moves it.
    const uint64_t before = t.Generation();
    t.Filter(map, "192.168.1.");
    ASSERT_EQ(1u, t.Count());
    EXPECT_EQ(u"192.168.1.10", t.Item(0).text);
    EXPECT_FALSE(t.AllShown());
    EXPECT_NE(before, t.Generation()) << "results of an older tree are recognised";
    // No address matches, so no device is shown, yet the root item remains.
    t.Filter(map, "nothing");
    EXPECT_EQ(0u, t.Count());
    EXPECT_TRUE(t.HasRoot());
    // Every address contains "1", so all three are shown and AllShown is true again.
    t.Filter(map, "1");
    EXPECT_TRUE(t.AllShown());
    CBatchTree::DeviceMap empty;
    // With an empty map, Filter keeps the three items already shown instead of emptying the tree.
    t.Filter(empty, "1");
    EXPECT_EQ(3u, t.Count()) << "an empty map leaves the tree alone";

    t.SetText(0, u"192.168.1.10  Succeeded");
    // Only the map's record changes here. Rename then shows the new address, so the tree reads the
    // map it was last filled from, which must still be alive.
    map["A"].m_strIp = "192.168.1.77";
    // Rename returns 1 for a MAC whose item it relabelled and -1 for an unknown or empty MAC; the
    // own text "Succeeded" is replaced by the bare new address.
    EXPECT_EQ(1, t.Rename("A"));
    EXPECT_EQ(u"192.168.1.77", t.Item(0).text);
    EXPECT_EQ(-1, t.Rename("Z"));
    EXPECT_EQ(-1, t.Rename(""));
}

TEST(BatchTransition, DeviceStatesAndCounts) {
    // Each row gives an operation, the state before, the event, the expected state and result key,
    // and whether the action logs out, forgets the login and closes the upgrade.
    struct Case {
        const char* what;
        BatchOp op;
        BatchState from;
        BatchEvent event;
        BatchState to;
        const char* key;
        bool logout, forget, close;
    };
    const Case cases[] = {
        {"login refused", BATCH_REBOOT, BatchState::WAITING, BatchEvent::LOGIN_FAILED,
         BatchState::LOGIN_FAIL, "info.Login_fail", false, false, false},
        {"device away, its login kept", BATCH_REBOOT, BatchState::WAITING,
         BatchEvent::DEVICE_FAILED, BatchState::FAIL, "info.login_con_lost", false, false, false},
        {"reboot done", BATCH_REBOOT, BatchState::WAITING, BatchEvent::STEP_OK, BatchState::SUCCESS,
         "tx.success", true, true, false},
        {"defaults done", BATCH_RESTORE, BatchState::WAITING, BatchEvent::STEP_OK,
         BatchState::SUCCESS, "tx.success", true, true, false},
        {"password kept logged in", BATCH_PASSWORD, BatchState::WAITING, BatchEvent::STEP_OK,
         BatchState::SUCCESS, "tx.success", false, false, false},
        {"ports refused", BATCH_PORT, BatchState::WAITING, BatchEvent::STEP_FAILED,
         BatchState::FAIL, "tx.fail", false, false, false},
        {"upgrade done", BATCH_UPGRADE, BatchState::RUNNING, BatchEvent::DONE, BatchState::SUCCESS,
         "tx.success", true, true, true},
        {"upgrade failed", BATCH_UPGRADE, BatchState::RUNNING, BatchEvent::FAILED, BatchState::FAIL,
         "tx.fail", true, true, true},
        {"upgrade silent", BATCH_UPGRADE, BatchState::RUNNING, BatchEvent::TIMEOUT,
         BatchState::FAIL, "tx.fail", true, true, true},
        {"upgrade start refused", BATCH_UPGRADE, BatchState::RUNNING, BatchEvent::STEP_FAILED,
         BatchState::FAIL, "tx.fail", false, false, true},
    };
    for (const Case& c : cases) {
        tag_BatchDevice dev;
        dev.state = c.from;
        int ok = 0, bad = 0;
        // BatchTransition updates the device's state, adds to the ok or bad counter passed by
        // reference, and returns an action describing what the page must do.
        const tag_BatchAction a = BatchTransition(c.op, dev, c.event, 0, ok, bad);
        EXPECT_TRUE(a.changed && a.ended) << c.what;
        EXPECT_EQ(c.to, dev.state) << c.what;
        EXPECT_STREQ(c.key, a.resultKey) << c.what;
        // Exactly one counter moves per ended device: ok on SUCCESS, bad on FAIL or LOGIN_FAIL.
        EXPECT_EQ(c.to == BatchState::SUCCESS ? 1 : 0, ok) << c.what;
        EXPECT_EQ(c.to == BatchState::SUCCESS ? 0 : 1, bad) << c.what;
        EXPECT_EQ(c.logout, a.logout) << c.what;
        EXPECT_EQ(c.forget, a.forgetLogin) << c.what;
        EXPECT_EQ(c.close, a.closeUpgrade) << c.what;
        // Whatever comes after the end changes nothing and counts nothing.
        for (BatchEvent late : {BatchEvent::DONE, BatchEvent::FAILED, BatchEvent::TIMEOUT,
                                BatchEvent::PROGRESS, BatchEvent::STEP_OK}) {
            EXPECT_FALSE(BatchTransition(c.op, dev, late, 50, ok, bad).changed) << c.what;
        }
        // The late events were ignored, so the totals still hold the single count from the ending
        // event.
        EXPECT_EQ(1, ok + bad) << c.what;
    }
    tag_BatchDevice dev;
    int ok = 0, bad = 0;
    // A default device given STARTED under a reboot is not changed.
    EXPECT_FALSE(BatchTransition(BATCH_REBOOT, dev, BatchEvent::STARTED, 0, ok, bad).changed)
        << "only upgrades run on";
    // Under an upgrade, STARTED moves the device to RUNNING, which the final check confirms.
    EXPECT_TRUE(BatchTransition(BATCH_UPGRADE, dev, BatchEvent::STARTED, 0, ok, bad).changed);
    // The percentage passed with PROGRESS comes back in the action unchanged: 37 in, 37 out.
    EXPECT_EQ(37, BatchTransition(BATCH_UPGRADE, dev, BatchEvent::PROGRESS, 37, ok, bad).percent);
    EXPECT_FALSE(BatchTransition(BATCH_UPGRADE, dev, BatchEvent::TAKEN, 0, ok, bad).changed)
        << "a running upgrade shows its percentage";
    // A PROGRESS of 0 after 37 reports no change, and the device stays RUNNING.
    EXPECT_FALSE(BatchTransition(BATCH_UPGRADE, dev, BatchEvent::PROGRESS, 0, ok, bad).changed);
    EXPECT_EQ(BatchState::RUNNING, dev.state);
}

// A device the batch could not log in shows what happened, as the single
// device's login says it: a device it cannot reach or that did not answer
// is not a refused password (an installer reading "Login failed" retypes a
// right one).
TEST(BatchTransition, FailedLoginSaysWhatHappened) {
    const struct {
        const char* what;
        unsigned error;
        const char* key;
        BatchState state;
    } cases[] = {
        {"kept login, device away", SONDEL_LOGIN_CONNECT, "info.login_con_lost", BatchState::FAIL},
        {"kept login, no answer", SONDEL_LOGIN_TIMEOUT, "info.login_timeout", BatchState::FAIL},
        {"kept login, account locked", SONDEL_LOGIN_LOCKED, "info.login_user_lock",
         BatchState::LOGIN_FAIL},
        {"not logged in, no connection or a broken one", SONDEL_LOGIN_CONNECT,
         "info.login_con_lost", BatchState::FAIL},
        {"not logged in, no answer", SONDEL_LOGIN_TIMEOUT, "info.login_timeout", BatchState::FAIL},
        {"device of another login version, sent no password", SONDEL_LOGIN_VERSION,
         "info.login_version", BatchState::FAIL},
        {"wrong password", SONDEL_LOGIN_WRONG_PASSWORD, "info.login_password_err",
         BatchState::LOGIN_FAIL},
        {"no such user", SONDEL_LOGIN_NO_USER, "info.login_user_no_exist", BatchState::LOGIN_FAIL},
        {"account locked", SONDEL_LOGIN_LOCKED, "info.login_user_lock", BatchState::LOGIN_FAIL},
        {"address blocked", SONDEL_LOGIN_BLACKLIST, "info.login_user_blacklist",
         BatchState::LOGIN_FAIL},
        {"device busy", SONDEL_LOGIN_BUSY, "info.login_sys_busy", BatchState::LOGIN_FAIL},
        {"a refusal without words", SONDEL_LOGIN_OTHER, "info.Login_fail", BatchState::LOGIN_FAIL},
    };
    for (const auto& c : cases) {
        // Every operation must give the same login outcome, so each case runs across all
        // BATCH_OP_COUNT operations.
        for (int op = 0; op < BATCH_OP_COUNT; ++op) {
            SCOPED_TRACE(std::string(c.what) + ", operation " + std::to_string(op));
            tag_BatchDevice dev;
            int ok = 0, bad = 0;
            // TAKEN first puts the device in WAITING, the state it is in when its login answers.
            BatchTransition(static_cast<BatchOp>(op), dev, BatchEvent::TAKEN, 0, ok, bad);
            const tag_BatchAction a =
                BatchTransition(static_cast<BatchOp>(op), dev, BatchLoginEvent(c.error),
                                static_cast<int>(c.error), ok, bad);
            EXPECT_TRUE(a.ended && a.show);
            EXPECT_STREQ(a.resultKey, c.key);
            // Refusals by the account or device end in LOGIN_FAIL; unreachable, silent or
            // other-version devices end in plain FAIL.
            EXPECT_EQ(dev.state, c.state);
            EXPECT_EQ(bad, 1);
            EXPECT_FALSE(a.logout || a.forgetLogin) << "a login that did not happen ends none";
        }
    }
}

// A step that failed on a kept login says what happened in the words its
// login would have used: a device that did not answer or could not be
// reached, or an account the device locked or refused meanwhile, is not a
// step the device refused.
TEST(BatchTransition, FailedStepSaysWhatHappened) {
    const struct {
        const char* what;
        int error;
        const char* key;
    } cases[] = {
        {"no answer", SONDEL_LOGIN_TIMEOUT, "info.login_timeout"},
        {"no connection or a broken one", SONDEL_LOGIN_CONNECT, "info.login_con_lost"},
        {"the device refused", 0, "tx.fail"},
        {"the session was lost to a refused password", SONDEL_LOGIN_WRONG_PASSWORD,
         "info.login_password_err"},
        {"the account was locked meanwhile", SONDEL_LOGIN_LOCKED, "info.login_user_lock"},
    };
    for (const auto& c : cases) {
        for (int op = 0; op < BATCH_OP_COUNT; ++op) {
            SCOPED_TRACE(std::string(c.what) + ", operation " + std::to_string(op));
            tag_BatchDevice dev;
            int ok = 0, bad = 0;
            // Here the device starts from its default state. BatchStepFailedEvent(0) stands for a
            // plain refusal and yields "tx.fail"; nonzero login errors yield the login's own
            // words.
            const tag_BatchAction a = BatchTransition(
                static_cast<BatchOp>(op), dev, BatchStepFailedEvent(c.error), c.error, ok, bad);
            EXPECT_TRUE(a.ended && a.show);
            EXPECT_STREQ(a.resultKey, c.key);
            EXPECT_EQ(dev.state, BatchState::FAIL);
            EXPECT_EQ(bad, 1);
            EXPECT_FALSE(a.logout || a.forgetLogin) << "a silent device keeps its login";
        }
        // An upgrade's start, once the upgrade is open: the same words, and
        // the upgrade closed.
        tag_BatchDevice dev;
        // A running upgrade whose start fails also gets closeUpgrade, which the default-state
        // rounds above do not check.
        dev.state = BatchState::RUNNING;
        int ok = 0, bad = 0;
        const tag_BatchAction a =
            BatchTransition(BATCH_UPGRADE, dev, BatchStepFailedEvent(c.error), c.error, ok, bad);
        EXPECT_TRUE(a.ended && a.show && a.closeUpgrade) << c.what;
        EXPECT_STREQ(a.resultKey, c.key) << c.what;
        EXPECT_EQ(dev.state, BatchState::FAIL) << c.what;
        EXPECT_FALSE(a.logout || a.forgetLogin) << c.what;
    }
}

// The run comes to a device: every operation marks it as being worked on
// until its result; a cancelled prompt puts back the bare address. Neither
// ends the device or counts.
TEST(BatchTransition, DeviceWorkedOnIsMarkedUntilItsResult) {
    for (int op = 0; op < BATCH_OP_COUNT; ++op) {
        tag_BatchDevice dev;
        int ok = 0, bad = 0;
        tag_BatchAction a =
            BatchTransition(static_cast<BatchOp>(op), dev, BatchEvent::TAKEN, 0, ok, bad);
        // TAKEN shows "tx.in_progress" without ending the device, so the device is still open to
        // its result.
        EXPECT_TRUE(a.changed && a.show && !a.ended) << op;
        EXPECT_STREQ("tx.in_progress", a.resultKey) << op;
        EXPECT_EQ(BatchState::WAITING, dev.state) << op;
        // CANCELLED shows no result key and percent 0, which renders as the bare address, and
        // neither counter moves.
        a = BatchTransition(static_cast<BatchOp>(op), dev, BatchEvent::CANCELLED, 0, ok, bad);
        EXPECT_TRUE(a.changed && a.show && !a.ended) << op;
        EXPECT_EQ(nullptr, a.resultKey) << op;
        EXPECT_EQ(0, a.percent) << op;
        EXPECT_EQ(0, ok + bad) << op;
        // A login failure after the cancel still ends the device, so a cancelled prompt does not
        // close the device.
        a = BatchTransition(static_cast<BatchOp>(op), dev, BatchEvent::LOGIN_FAILED, 0, ok, bad);
        EXPECT_TRUE(a.show && a.ended) << op;
        // Once ended, even a new TAKEN leaves the device unchanged.
        EXPECT_FALSE(
            BatchTransition(static_cast<BatchOp>(op), dev, BatchEvent::TAKEN, 0, ok, bad).changed)
            << "an ended device keeps its result";
    }
}

// The completion box tells how the run went by its picture.
TEST(BatchCompletion, IconFollowsTheResults) {
    const struct {
        int success, fail, icon;
    } cases[] = {
        {5, 0, FORM_ICON_INFO},    {1, 0, FORM_ICON_INFO},  {4, 1, FORM_ICON_WARNING},
        {1, 9, FORM_ICON_WARNING}, {0, 1, FORM_ICON_ERROR}, {0, 50, FORM_ICON_ERROR},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.icon, BatchCompletionIconKind(c.success, c.fail)) << c.success << "/" << c.fail;
}

TEST(UpgradeProgress, MapsBothPhasesIntoTheShownRange) {
    struct Case {
        long total, position;
        int value;
    };
    // With total 0 the position passes through but is held to 100; -1 and -2 pass unchanged while
    // -7 becomes 0. With total 3 the first phase fills 0 to 50: 1 gives 16 (1 × 50 / 3, rounded
    // down), and 3 and 9 both stop at 50. Total -5 gives 0. With total -1, positions 0, 99 and 100
    // give 50, 99 and 100, 150 is held to 100, -3 gives 49 and -300 gives 0.
    const Case cases[] = {
        {0, 5, 5},    {0, -1, -1},    {0, -2, -2},    {0, 150, 100}, {0, -7, 0},
        {3, 1, 16},   {3, 3, 50},     {3, 9, 50},     {-5, 3, 0},    {-1, 0, 50},
        {-1, 99, 99}, {-1, 100, 100}, {-1, 150, 100}, {-1, -3, 49},  {-1, -300, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value, UpgradeProgressValue(c.total, c.position))
            << c.total << " " << c.position;
}

TEST(BatchForms, PasswordBoxesRefuseAndCut) {
    struct Case {
        std::u16string typed;
        bool accepted;
        std::u16string refused;  // when not accepted
        std::u16string kept;     // when accepted
    };
    const std::u16string letters64(64, u'a');
    // Letters, digits and the listed punctuation pass; a space, double quote, backslash, tilde or
    // non-ASCII letter is refused and reported through the refused string. Seventy letters are cut
    // to 64 with cut set, and an empty password is accepted.
    const Case cases[] = {
        {u"Abc9!#$%&*+,-./:;<=>?@^_|", true, u"", u"Abc9!#$%&*+,-./:;<=>?@^_|"},
        {u"pass word", false, u" ", u""},
        {u"quote\"", false, u"\"", u""},
        {u"back\\slash", false, u"\\", u""},
        {u"tilde~", false, u"~", u""},
        {u"caf\u00e9", false, u"\u00e9", u""},
        {letters64 + u"bbbbbb", true, u"", letters64},
        {u"", true, u"", u""},
    };
    for (const Case& c : cases) {
        std::u16string text = c.typed, refused;
        bool cut = false;
        EXPECT_EQ(c.accepted, CheckPasswordBox(text, refused, cut)) << Tool::ToUtf8(c.typed);
        if (c.accepted) {
            EXPECT_EQ(c.kept, text);
            // The cut flag is set exactly when the kept text differs from what was typed.
            EXPECT_EQ(c.kept != c.typed, cut);
        } else {
            EXPECT_EQ(c.refused, refused) << Tool::ToUtf8(c.typed);
        }
    }
    struct Apply {
        std::string fresh, confirm;
        bool busy;
        tag_FormStep step;
    };
    // Differing entries warn of inconsistency, and matching empty entries warn of an empty
    // password. A busy run asks the user to wait; otherwise the step asks for confirmation with
    // confirm set.
    const Apply applies[] = {
        {"a1", "a1x", false, {"info.two_pas_inconsistent", FORM_ICON_WARNING, false}},
        {"", "", false, {"info.new_password_empty", FORM_ICON_WARNING, false}},
        {"a1", "a1", true, {"info.Configuring_wait", FORM_ICON_INFO, false}},
        {"a1", "a1", false, {"msg.Ensure_modify_password", FORM_ICON_QUESTION, true}},
    };
    for (const Apply& a : applies)
        EXPECT_EQ(a.step, PasswordApplyStep(a.fresh, a.confirm, a.busy)) << a.step.key;
}

TEST(BatchForms, PortDefaultsAndChecks) {
    zantest::TempDir dir;
    struct Case {
        const char* section;
        tag_DefaultPorts ports;
    };
    // An empty section gives 80, 34567 and 554. Tcp 70000 and a non-numeric Rtsp fall back to
    // their defaults, and Http -5 falls back to 80. Tcp 0 is kept as 0, and "1554abc" reads its
    // leading digits as 1554.
    const Case cases[] = {
        {"", {80, 34567, 554}},
        {"[DEFAULT_CFG]\nHttp_port=8080\nTcp_port=70000\nRtsp_port=x\n", {8080, 34567, 554}},
        {"[DEFAULT_CFG]\nHttp_port=-5\nTcp_port=0\nRtsp_port=1554abc\n", {80, 0, 1554}},
    };
    for (const Case& c : cases) {
        // Each case overwrites the same Config.ini in the temporary folder, so no case sees an
        // earlier one's section.
        const std::string ini = dir / "Config.ini";
        zantest::WriteFile(ini, std::string("[SETTING]\nApp_Name=x\n") + c.section);
        const tag_DefaultPorts p = ReadDefaultPorts(ini);
        EXPECT_EQ(c.ports.http, p.http) << c.section;
        EXPECT_EQ(c.ports.tcp, p.tcp) << c.section;
        EXPECT_EQ(c.ports.rtsp, p.rtsp) << c.section;
    }
    // The shipped file proposes the built-in ports: a proposal taken as it
    // stands must not move every device's SDK port.
    const tag_DefaultPorts shipped =
        ReadDefaultPorts(std::string(OSTREL_SOURCE_DIR) + "/Config File/Config/Config.ini");
    EXPECT_EQ(80, shipped.http);
    EXPECT_EQ(34567, shipped.tcp);
    EXPECT_EQ(554, shipped.rtsp);
    // The boxes read leading digits the same way: "34567x" gives 34567 and an empty box gives 0.
    const PortSettings boxes = PortsFromBoxes(u"8080", u"34567x", u"");
    EXPECT_EQ(8080, boxes.httpPort);
    EXPECT_EQ(34567, boxes.tcpPort);
    EXPECT_EQ(0, boxes.rtspPort);
    // Any two equal ports, whichever two they are, give the same-port error.
    for (PortSettings same :
         {PortSettings{80, 80, 554}, PortSettings{80, 34567, 80}, PortSettings{80, 554, 554}})
        EXPECT_STREQ("info.Port_set_error_same", PortApplyStep(same, false).key);
    // Distinct ports during a busy run ask the user to wait; when idle they ask for confirmation
    // instead.
    EXPECT_STREQ("info.Configuring_wait", PortApplyStep({80, 34567, 554}, true).key);
    EXPECT_TRUE(PortApplyStep({80, 34567, 554}, false).confirm);
}

TEST(BatchForms, FileButtonsAndFolders) {
    // An empty import path asks for a file even while busy; a path while busy asks the user to
    // wait; a path while idle asks for confirmation.
    EXPECT_STREQ("info.select_updata_config_file", ImportApplyStep("", true).key);
    EXPECT_STREQ("info.Configuring_wait", ImportApplyStep("/a.coi", true).key);
    EXPECT_TRUE(ImportApplyStep("/a.coi", false).confirm);
    // With zero devices the selection message wins over the busy one, while two devices while busy
    // ask the user to wait.
    EXPECT_STREQ("msg.Sel_dev_first", DefaultApplyStep(0, true).key)
        << "no device is told before busy";
    EXPECT_STREQ("info.Configuring_wait", DefaultApplyStep(2, true).key);
    // An upgrade without a file asks for one; with a file it asks the user to confirm the upgrade.
    EXPECT_STREQ("info.select_upgrade_file", UpgradeApplyStep("", false).key);
    EXPECT_STREQ("msg.Ensure_upgrade", UpgradeApplyStep("/fw.upf", false).key);
    EXPECT_STREQ("msg.Ensure_reboot", RebootApplyStep(false).key);
    // The filter is label and pattern pairs, each followed by "|", ending with the all-files pair.
    EXPECT_EQ(u"upf Files (*.upf)|*.upf|bin Files (*.bin)|*.bin|All Files (*.*)|*.*|",
              UpgradeFileFilter());
    // The folder is the path up to its last slash; a path whose only slash is the first character,
    // or an empty path, yields an empty folder.
    EXPECT_EQ(u"/home/me", BrowseFolderOf(u"/home/me/fw.upf"));
    EXPECT_EQ(u"", BrowseFolderOf(u"/fw.upf")) << "a slash at the start leaves the choice";
    EXPECT_EQ(u"", BrowseFolderOf(u""));
}

// The batch login's dialog names the operation and how many devices it
// takes, a single one in the singular.
TEST(BatchLoginPurpose, NamesTheOperationAndItsDevices) {
    // Loads the language file chosen by index 0 from the source folder; the expected purposes are
    // in English.
    Tool::LoadLanguageFile(0, Tool::ToWide(OSTREL_SOURCE_DIR "/"));
    const struct {
        BatchOp op;
        size_t devices;
        std::u16string purpose;
    } cases[] = {
        {BATCH_UPGRADE, 12, u"Upgrade: 12 devices"},
        {BATCH_PASSWORD, 1, u"Password: 1 device"},
        {BATCH_REBOOT, 2, u"Reboot: 2 devices"},
        {BATCH_RESTORE, 3, u"Restore Defaults: 3 devices"},
        {BATCH_PORT, 4, u"Port: 4 devices"},
        {BATCH_IMPORT, 5, u"Import Configuration: 5 devices"},
    };
    for (const auto& c : cases) EXPECT_EQ(BatchLoginPurpose(c.op, c.devices), c.purpose) << c.op;
    // Loading with another index switches the words; the same upgrade for 12 devices now reads in
    // Russian, with its own word order around the count.
    Tool::LoadLanguageFile(6, Tool::ToWide(OSTREL_SOURCE_DIR "/"));
    EXPECT_EQ(BatchLoginPurpose(BATCH_UPGRADE, 12), u"Обновить ПО: устройств: 12");
}

}  // namespace
