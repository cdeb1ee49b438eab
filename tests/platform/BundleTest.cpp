/*
 * Builds small resource folders on disk and reads settings, files, images and texts back through a
 * bundle opened on them. An environment variable can name a second settings file whose values win
 * over the folder's own. The last test looks at the application's real bundle instead.
 */
#include "platform/Bundle.h"
#include "tests/support/ScratchDir.h"

#include <cstdlib>
#include <gtest/gtest.h>

using platform::Bundle;

TEST(BundleTest, SettingsOverrideReplacesOnlyTheKeysItNames) {
    testsupport::ScratchDir dir;
    dir.write("res/settings.json", R"({"HOST": "http://service.example/", "SpeedTestHost": "speed.example"})");
    dir.write("override.json", R"({"HOST": "http://127.0.0.1:9000/"})");
    // Has to be set before the bundle is built, since the first lookups follow without a reload.
    setenv("VELMORA_SETTINGS", dir.file("override.json").c_str(), 1);

    Bundle bundle(dir.file("res"));
    EXPECT_EQ(bundle.setting("HOST"), "http://127.0.0.1:9000/");
    EXPECT_EQ(bundle.setting("SpeedTestHost"), "speed.example");
    EXPECT_EQ(bundle.setting("Missing"), "");

    // The same object must return to its own HOST value once the variable is gone and the settings
    // are reloaded.
    unsetenv("VELMORA_SETTINGS");
    bundle.reloadSettings();
    EXPECT_EQ(bundle.setting("HOST"), "http://service.example/");
}

TEST(BundleTest, FindsResourcesImagesAndInfoValues) {
    testsupport::ScratchDir dir;
    dir.write("res/Info.json", R"({"CFBundleName": "velmora"})");
    dir.write("res/proxy.pac.gz", "x");
    dir.write("res/images/icon1.svg", "<svg/>");
    dir.write("res/en.lproj/Localizable.json", R"({"Connect": "Connect"})");
    Bundle bundle(dir.file("res"));

    EXPECT_EQ(bundle.infoValue("CFBundleName"), "velmora");
    EXPECT_EQ(bundle.pathForResource("proxy", "pac.gz"), dir.file("res/proxy.pac.gz"));
    // A resource may also be a folder, found by name and extension like a file.
    EXPECT_EQ(bundle.pathForResource("en", "lproj"), dir.file("res/en.lproj"));
    EXPECT_FALSE(bundle.pathForResource("fr", "lproj"));
    EXPECT_EQ(bundle.imagePath("icon1"), dir.file("res/images/icon1.svg"));
    EXPECT_FALSE(bundle.imagePath("nothing"));

    // A language folder can be opened as a bundle of its own. A key without a translation comes
    // back as the key itself.
    Bundle english(dir.file("res/en.lproj"));
    EXPECT_EQ(english.localizedString("Connect", ""), "Connect");
    EXPECT_EQ(english.localizedString("NoSuchKey", ""), "NoSuchKey");
}

TEST(BundleTest, MainBundleHasTheBuiltInSettings) {
    EXPECT_FALSE(Bundle::mainBundle().setting("HOST").empty());
    EXPECT_FALSE(Bundle::mainBundle().infoValue("CFBundleName").empty());
}
