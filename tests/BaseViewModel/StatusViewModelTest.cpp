/*
 * Checks how the status view model and the stored preferences follow each other: what it shows
 * over an empty database, what it takes from stored values and what its setters write back. The
 * fixture gives each test a scratch database, and both objects are reached through their shared
 * instances.
 */
#include "BaseViewModel/StatusViewModel.h"
#include "dao/Preference.h"
#include "tests/BaseViewModel/StandInServiceFixture.h"

#include <chrono>

using nlohmann::ordered_json;

namespace {

using StatusViewModelTest = StandInServiceFixture;

} // namespace

TEST_F(StatusViewModelTest, FreshInstallation) {
    auto& vm = StatusViewModel::sharedBaseViewModel();
    EXPECT_FALSE(vm.isOpenSmart());
    EXPECT_FALSE(vm.loginDic().has_value());
    EXPECT_TRUE(vm.isFirstToApp());
    EXPECT_EQ(vm.lineSelectIndex(), 0);
    EXPECT_TRUE(vm.isUpdateBox());
}

TEST_F(StatusViewModelTest, ReadsTheStoredStatesAtCreation) {
    Preference& preference = Preference::sharedPreference();
    const ordered_json remembered = {{"email", "a@b.example"}, {"pwd", "pw"}, {"selectPot", true}};
    // All four values are stored before the view model is asked for, so that one created by the
    // call below finds them.
    preference.setIsOpenSmartMode(true);
    preference.setRemeberLoginDic(remembered);
    preference.setFirstToApp();
    preference.setLineSelectIndex(1);

    auto& vm = StatusViewModel::sharedBaseViewModel();
    EXPECT_TRUE(vm.isOpenSmart());
    EXPECT_EQ(vm.loginDic(), remembered);
    EXPECT_FALSE(vm.isFirstToApp());
    EXPECT_EQ(vm.lineSelectIndex(), 1);
}

TEST_F(StatusViewModelTest, ChangesAreWrittenThrough) {
    auto& vm = StatusViewModel::sharedBaseViewModel();
    Preference& preference = Preference::sharedPreference();
    vm.setIsOpenSmart(true);
    EXPECT_TRUE(preference.getIsOpenSmartMode());
    vm.setIsOpenSmart(false);
    EXPECT_FALSE(preference.getIsOpenSmartMode());

    const ordered_json remembered = {{"email", "a@b.example"}, {"pwd", "pw"}, {"selectPot", false}};
    vm.setLoginDic(remembered);
    EXPECT_EQ(preference.getRemeberLoginDic(), remembered);

    // The value given is not stored: the first run is marked done either way.
    vm.setIsFirstToApp(true);
    EXPECT_TRUE(vm.isFirstToApp());
    EXPECT_FALSE(preference.getFirstToApp());
}

// The view model keeps the full number while the preference keeps a yes or no from its low byte.
// 256 is 0x100 with low byte 0 and is stored as 0, 257 is 0x101 and is stored as 1, and 2 is
// stored as 1.
TEST_F(StatusViewModelTest, OnlyTheLowestByteOfTheTabSurvivesAsZeroOrOne) {
    auto& vm = StatusViewModel::sharedBaseViewModel();
    const std::pair<std::int64_t, bool> cases[] = {{1, true}, {2, true}, {256, false}, {0, false}, {257, true}};
    for (const auto& [index, stored] : cases) {
        vm.setLineSelectIndex(index);
        EXPECT_EQ(vm.lineSelectIndex(), index);
        EXPECT_EQ(Preference::sharedPreference().getLineSelectIndex(), stored) << index;
    }
}

TEST_F(StatusViewModelTest, UpdateReminderShowsAtMostOnceADay) {
    auto& vm = StatusViewModel::sharedBaseViewModel();
    EXPECT_TRUE(vm.isUpdateBox());
    vm.setIsUpdateBox(false);
    EXPECT_FALSE(vm.isUpdateBox());
    // One second more than the 86400 of a day, so the reminder is due again without another setter
    // call.
    const auto later = std::chrono::system_clock::now() + std::chrono::seconds(86401);
    Preference::sharedPreference().setClock([later] { return later; });
    EXPECT_TRUE(vm.isUpdateBox());
    // The preference object is shared, so a clock left in place would shift the time for later
    // tests.
    Preference::sharedPreference().setClock(nullptr);
}
