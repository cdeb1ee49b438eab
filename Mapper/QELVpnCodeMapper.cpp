/*
 * Translates tunnel codes into VPN codes with messages, and VPN codes back into tunnel codes. A
 * mapper starts with its own copy of the built-in table and searches that copy row by row in both
 * directions. Replacing the array of one mapper therefore changes neither the built-in table nor
 * other mappers.
 */
#include "Mapper/QELVpnCodeMapper.h"

#include <algorithm>

// The table is built on the first call and shared from then on; the language makes that first
// initialization thread-safe.
const std::vector<QELVpnCodeEntry>& QELVpnCodeMapper::codeTable()
{
    // 3030, 3041 and 3044 are unused by the service; 3037 to 3040 carry no message.
    static const std::vector<QELVpnCodeEntry> table = {
        {3027, "远端服务器连接失败", {1}},
        {3028, "远端服务器连接成功", {2}},
        {3029, "连接异常", {5}},
        {3031, "Token不存在", {101}},
        {3032, "Token错误", {102}},
        {3033, "流量耗尽", {103}},
        {3034, "token过期", {104}},
        {3035, "节点错误", {7, 105}},
        {3036, "时间戳错误", {109}},
        {3037, "", {110}},
        {3038, "", {201}},
        {3039, "", {301}},
        {3040, "", {401}},
        {3042, "auth串的内容错误", {120}},
        {3043, "认证错误", {130}},
        {3045, "网络数据包格式错误", {620}},
        {3046, "网络错误", {600}},
        {3047, "服务器与socks5协商失败", {601, 602}},
        {3048, "未知错误", {603}},
        {3049, "订单状态不可用", {604}},
        {3050, "系统繁忙", {605}},
        {3051, "订单被冻结", {606}},
        {3052, "订单token无效或过期", {607}},
        {3053, "版本号错误", {608}},
        {3054, "鉴权验证不通过", {609}},
        {3055, "订单key过期", {610}},
        {3056, "订单未支付", {651}},
        {3057, "订单在订购中", {652}},
        {3058, "订单可用", {653}},
        {3059, "订购失败", {654}},
        {3060, "订购过期", {655}},
        {3061, "订购流量已用完", {656}},
        {3062, "订单已取消", {657}},
        {3063, "订单已关闭", {658}},
        {3064, "流量池活动已过期", {671}},
        {3065, "流量池活动的当日额度已用完", {672}},
        {3066, "流量池活动的总流量额度已用完", {674}},
        {3067, "socks服务器内部错误", {751}},
        {3068, "不允许连接", {752}},
        {3069, "网络不可到达", {753}},
        {3070, "主机不可到达", {754}},
        {3071, "连接被重置", {755}},
        {3072, "TTL失效", {756}},
        {3073, "CMD命令不支持", {757}},
        {3074, "ATYP地址类型不支持", {758}},
        {3075, "初次鉴权失败", {759}},
        {3076, "二次鉴权失败", {760}},
    };
    return table;
}

QELVpnCodeMapper QELVpnCodeMapper::initVpnCodeInfo()
{
    return QELVpnCodeMapper();
}

QELVpnCodeMapper::QELVpnCodeMapper() : m_vpnCodeArray(codeTable()) {}

// The handler runs before this method returns, and its message refers to the entry's own string,
// so a handler that keeps it must copy it. Codes 7 and 105 both report 3035, and 110 reports 3037
// with an empty message.
void QELVpnCodeMapper::getVpnInfo(int tunnelCode, const CompleteHandler& handler) const
{
    if (!handler)
        return;
    // The search does not stop at a match. Each tunnel code stands in one built-in row only, but
    // in an array set by the caller a repeated code calls the handler once per row. The handler
    // must not replace this array, as the loop is still walking it.
    for (const QELVpnCodeEntry& entry : m_vpnCodeArray) {
        const auto& codes = entry.tunnelCode;
        if (std::find(codes.begin(), codes.end(), tunnelCode) != codes.end())
            handler(entry.message, entry.vpnCode);
    }
}

// Walks the table and not the argument, so the order and repeats of vpnCodes do not matter: {3047,
// 3035, 3047} gives 7, 105, 601, 602. Unknown VPN codes add nothing.
std::vector<int> QELVpnCodeMapper::getCorrespondingCodes(const std::vector<int>& vpnCodes) const
{
    std::vector<int> tunnelCodes;
    for (const QELVpnCodeEntry& entry : m_vpnCodeArray) {
        if (std::find(vpnCodes.begin(), vpnCodes.end(), entry.vpnCode) != vpnCodes.end())
            tunnelCodes.insert(tunnelCodes.end(), entry.tunnelCode.begin(), entry.tunnelCode.end());
    }
    return tunnelCodes;
}
