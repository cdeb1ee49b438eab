/*
 * Feeds the device queries with scratch copies of the system files they normally read, passed in
 * as paths. This makes the results independent of the machine and lets each test leave out a file
 * to reach the fallback.
 */
#include "platform/DeviceIdentity.h"
#include "tests/support/ScratchDir.h"

#include <gtest/gtest.h>

using platform::DeviceIdentity;

// Lays out one interface the way Linux does under /sys/class/net, a folder with a type and an
// address file, each ending in a newline.
static void addInterface(const testsupport::ScratchDir& dir, const std::string& name, const std::string& type,
                         const std::string& address) {
    dir.write("net/" + name + "/type", type + "\n");
    dir.write("net/" + name + "/address", address + "\n");
}

TEST(DeviceIdentityTest, MacComesFromTheLastEthernetInterfaceInNameOrder) {
    testsupport::ScratchDir dir;
    addInterface(dir, "lo", "772", "00:00:00:00:00:00");
    addInterface(dir, "eth0", "1", "AA:BB:CC:00:11:22");
    addInterface(dir, "eth1", "1", "aa:bb:cc:00:11:33");
    addInterface(dir, "wg0", "65534", "");
    addInterface(dir, "docker0", "1", "02:42:00:00:00:01");

    auto interfaces = DeviceIdentity::ethernetInterfaces(dir.file("net"));
    // Only the entries of type 1 count: docker0, eth0 and eth1 in name order, whatever order they
    // were added in. The last one, eth1, supplies the address, given without its colons.
    ASSERT_EQ(interfaces.size(), 3u);
    EXPECT_EQ(interfaces.front().first, "docker0");
    EXPECT_EQ(DeviceIdentity::macAddress(dir.file("net")), "aabbcc001133");
}

TEST(DeviceIdentityTest, MacFallsBackWithoutEthernet) {
    testsupport::ScratchDir dir;
    addInterface(dir, "lo", "772", "00:00:00:00:00:00");
    // Has the Ethernet type but an all-zero address, which is not accepted, so the fixed fallback
    // is returned as it is for a missing folder.
    addInterface(dir, "eth0", "1", "00:00:00:00:00:00");
    EXPECT_EQ(DeviceIdentity::macAddress(dir.file("net")), "020000000000");
    EXPECT_EQ(DeviceIdentity::macAddress(dir.file("absent")), "020000000000");
}

TEST(DeviceIdentityTest, UuidPrefersDmiThenMachineId) {
    testsupport::ScratchDir dir;
    // With no DMI file yet the machine id is used. Both sources come back in upper case and
    // without their line end.
    dir.write("machine-id", "0123456789abcdef0123456789abcdef\n");
    EXPECT_EQ(DeviceIdentity::platformUUID(dir.file("dmi"), dir.file("machine-id")),
              "0123456789ABCDEF0123456789ABCDEF");
    dir.write("dmi/product_uuid", "4c4c4544-0042-1010-8000-b4c04f4b4d32\n");
    EXPECT_EQ(DeviceIdentity::platformUUID(dir.file("dmi"), dir.file("machine-id")),
              "4C4C4544-0042-1010-8000-B4C04F4B4D32");
}

TEST(DeviceIdentityTest, SystemVersionAndModel) {
    testsupport::ScratchDir dir;
    dir.write("os-release", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n");
    // The version keeps its line end while its quotes are removed. The model below is trimmed, so
    // callers can't treat the two alike.
    EXPECT_EQ(DeviceIdentity::systemVersion(dir.file("os-release")), "12\n");
    EXPECT_EQ(DeviceIdentity::systemVersion(dir.file("none")), "");
    EXPECT_EQ(DeviceIdentity::machineModel(dir.file("dmi")), "");
    dir.write("dmi/product_name", "ThinkPad X1\n");
    EXPECT_EQ(DeviceIdentity::machineModel(dir.file("dmi")), "ThinkPad X1");
}
