#pragma once

#include <functional>
#include <string>
#include <vector>

// One row of the tunnel code table: a VPN code, its fixed message and the tunnel codes it stands for.
struct QELVpnCodeEntry {
    int vpnCode = 0;
    std::string message;
    std::vector<int> tunnelCode;
};

// Maps the engine's tunnel codes (service refusal codes and the status monitor's 7) to the
// service's VPN codes 3027..3076 with their fixed Chinese messages.
class QELVpnCodeMapper {
public:
    using CompleteHandler = std::function<void(const std::string& message, int vpnCode)>;

    // A mapper holding the whole table; the default constructor does the same.
    static QELVpnCodeMapper initVpnCodeInfo();
    QELVpnCodeMapper();

    // Calls the handler once with the message and VPN code of the entry holding `tunnelCode`;
    // does nothing for a code outside the table or without a handler. Runs on the caller's thread.
    void getVpnInfo(int tunnelCode, const CompleteHandler& handler) const;

    // Every tunnel code of the given VPN codes, in table order.
    std::vector<int> getCorrespondingCodes(const std::vector<int>& vpnCodes) const;

    const std::vector<QELVpnCodeEntry>& vpnCodeArray() const { return m_vpnCodeArray; }
    void setVpnCodeArray(std::vector<QELVpnCodeEntry> array) { m_vpnCodeArray = std::move(array); }

    // The built-in table in entry order.
    static const std::vector<QELVpnCodeEntry>& codeTable();

private:
    std::vector<QELVpnCodeEntry> m_vpnCodeArray;
};
