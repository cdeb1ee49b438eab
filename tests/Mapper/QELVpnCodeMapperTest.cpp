/*
 * Checks the table that translates a tunnel code into a VPN code with its message and hands both
 * to a callback. One VPN code may cover several tunnel codes, while a tunnel code belongs to a
 * single entry. Lookups go through a helper that turns the callback into a value to compare.
 */
#include "Mapper/QELVpnCodeMapper.h"

#include <gtest/gtest.h>

#include <set>

namespace {

struct Lookup {
    int tunnelCode;
    int vpnCode;
    const char* message;
};

struct Answer {
    // Tells a handler that was not called from one called with zero.
    int calls = 0;
    int vpnCode = 0;
    std::string message;
};

Answer lookUp(const QELVpnCodeMapper& mapper, int tunnelCode)
{
    Answer answer;
    // The handler writes to a local, so the mapper has to call it before getVpnInfo returns.
    mapper.getVpnInfo(tunnelCode, [&](const std::string& message, int vpnCode) {
        ++answer.calls;
        answer.vpnCode = vpnCode;
        answer.message = message;
    });
    return answer;
}

} // namespace

TEST(QELVpnCodeMapperTest, MapsTunnelCodesToVpnCodesAndMessages)
{
    const Lookup cases[] = {
        {1, 3027, "远端服务器连接失败"},   {2, 3028, "远端服务器连接成功"},
        {5, 3029, "连接异常"},             {7, 3035, "节点错误"},
        {105, 3035, "节点错误"},           {110, 3037, ""},
        {401, 3040, ""},                   {130, 3043, "认证错误"},
        {600, 3046, "网络错误"},           {601, 3047, "服务器与socks5协商失败"},
        {602, 3047, "服务器与socks5协商失败"}, {620, 3045, "网络数据包格式错误"},
        {674, 3066, "流量池活动的总流量额度已用完"}, {760, 3076, "二次鉴权失败"},
    };
    const QELVpnCodeMapper mapper = QELVpnCodeMapper::initVpnCodeInfo();
    for (const Lookup& c : cases) {
        const Answer answer = lookUp(mapper, c.tunnelCode);
        EXPECT_EQ(answer.calls, 1) << c.tunnelCode;
        EXPECT_EQ(answer.vpnCode, c.vpnCode) << c.tunnelCode;
        EXPECT_EQ(answer.message, c.message) << c.tunnelCode;
    }
}

TEST(QELVpnCodeMapperTest, CodesOutsideTheTableCallNoHandler)
{
    const QELVpnCodeMapper mapper;
    // None of these is a tunnel code in the table; 3027 is one of its VPN codes, which must not
    // match here.
    for (int code : {0, 3, 4, 6, 8, 100, 106, 673, 761, -1, 3027})
        EXPECT_EQ(lookUp(mapper, code).calls, 0) << code;
}

TEST(QELVpnCodeMapperTest, MissingHandlerDoesNothing)
{
    const QELVpnCodeMapper mapper;
    for (int code : {0, 2, 7, 105, 760})
        mapper.getVpnInfo(code, nullptr);
}

TEST(QELVpnCodeMapperTest, TableHasFortySevenEntriesWithDistinctTunnelCodes)
{
    const QELVpnCodeMapper mapper;
    const auto& entries = mapper.vpnCodeArray();
    ASSERT_EQ(entries.size(), 47u);
    EXPECT_EQ(entries.front().vpnCode, 3027);
    EXPECT_EQ(entries.back().vpnCode, 3076);

    std::set<int> vpnCodes;
    std::set<int> tunnelCodes;
    size_t tunnelCount = 0;
    int previous = 0;
    for (const auto& entry : entries) {
        // Strictly ascending order also rules out a repeated VPN code.
        EXPECT_GT(entry.vpnCode, previous);
        previous = entry.vpnCode;
        vpnCodes.insert(entry.vpnCode);
        tunnelCodes.insert(entry.tunnelCode.begin(), entry.tunnelCode.end());
        tunnelCount += entry.tunnelCode.size();
        EXPECT_EQ(entry.message.empty(), entry.vpnCode >= 3037 && entry.vpnCode <= 3040) << entry.vpnCode;
    }
    // The set drops duplicates while the count keeps them, so equal sizes prove that no tunnel
    // code appears twice.
    EXPECT_EQ(tunnelCodes.size(), tunnelCount);
    for (int absent : {3030, 3041, 3044})
        EXPECT_EQ(vpnCodes.count(absent), 0u) << absent;
}

TEST(QELVpnCodeMapperTest, CorrespondingCodesFollowTheHeldArray)
{
    QELVpnCodeMapper mapper;
    // The result follows the table, not the request: 3047 is asked for first, yet 7 and 105 of
    // 3035 lead.
    EXPECT_EQ(mapper.getCorrespondingCodes({3047, 3035}), (std::vector<int>{7, 105, 601, 602}));
    EXPECT_TRUE(mapper.getCorrespondingCodes({3030}).empty());

    mapper.setVpnCodeArray({{9000, "x", {2}}});
    EXPECT_EQ(lookUp(mapper, 2).vpnCode, 9000);
    EXPECT_EQ(lookUp(mapper, 1).calls, 0);
}
