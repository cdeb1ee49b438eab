/*
 * Gives the calling thread a fresh network namespace, brings its loopback up, and goes back to the
 * saved one on destruction. Firewall rules and the ping setting are applied from that same thread,
 * which is what makes them land in the private namespace. Both are refused unless construction
 * succeeded.
 */
#include "PrivateNetwork.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <net/if.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

bool bringLoopbackUp() {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The current flags are read first so that setting IFF_UP keeps the others.
    bool ok = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    ok = ok && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return ok;
}

} // namespace

PrivateNetwork::PrivateNetwork() {
    // The thread's own entry is used because `unshare` moves just the calling thread. The open
    // descriptor is the way back to the old namespace.
    m_original = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (m_original < 0) {
        m_reason = std::string("cannot open the current network namespace: ") + std::strerror(errno);
        return;
    }
    if (::unshare(CLONE_NEWNET) != 0) {
        m_reason = std::string("no private network namespace (needs root): ") + std::strerror(errno);
        ::close(m_original);
        // With -1 the destructor has nothing to restore. If loopback fails later, the descriptor
        // stays open and the thread is still moved back.
        m_original = -1;
        return;
    }
    m_ok = bringLoopbackUp();
    if (!m_ok)
        m_reason = "cannot bring loopback up in the private namespace";
}

PrivateNetwork::~PrivateNetwork() {
    if (m_original < 0)
        return;
    ::setns(m_original, CLONE_NEWNET);
    ::close(m_original);
}

bool PrivateNetwork::nft(const std::string& rules) {
    if (!m_ok)
        return false;
    // posix_spawn forks from this thread, so the child shares its (private) namespace.
    std::string program = ::access("/usr/sbin/nft", X_OK) == 0 ? "/usr/sbin/nft" : "nft";
    // The whole rule text is one argument and no shell is involved, so semicolons and braces need
    // no quoting.
    std::vector<char*> argv{program.data(), const_cast<char*>(rules.c_str()), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    // A signal may interrupt the wait; it is repeated so that the child's status is collected.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool PrivateNetwork::dropEchoRequests(const std::string& address) {
    const std::string match = address.empty() ? "" : "ip daddr " + address + " ";
    return nft("add table inet echo; add chain inet echo in { type filter hook input priority 0 ; }; "
               "add rule inet echo in " +
               match + "icmp type echo-request drop");
}

bool PrivateNetwork::setPingGroupRange(const std::string& range) {
    if (!m_ok)
        return false;
    std::ofstream file("/proc/sys/net/ipv4/ping_group_range");
    file << range << '\n';
    // Flushed here so that a value the kernel rejects shows in the stream state returned next.
    file.flush();
    return bool(file);
}

} // namespace testsupport
