/*
 * Collects the machine's IPv4 addresses as dotted text. Addresses from resolving the host's own
 * name come first, then those of the interface list, in first-seen order without repeats. A
 * process-wide atomic pointer lets a test install another AddressSource; while it is null,
 * addressSource answers the built-in system source.
 */
#include "platform/addresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace platform {

namespace {

void addUnique(std::vector<std::string>& out, const sockaddr* sa) {
    // getifaddrs can list interfaces with no address or with IPv6 ones; both are skipped.
    if (!sa || sa->sa_family != AF_INET) return;
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) || !*text) return;
    std::string a(text);
    if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(std::move(a));
}

class SystemAddresses : public AddressSource {
public:
    std::vector<std::string> addresses() const override { return systemAddresses(); }
};

const SystemAddresses g_systemSource;
std::atomic<const AddressSource*> g_source{nullptr};

}  // namespace

std::vector<std::string> systemAddresses() {
    std::vector<std::string> out;

    // What the host's own name resolves to, as the workstation's name service sees it.
    char name[256] = {};
    // One byte is held back so the name stays NUL-terminated even if gethostname truncates it.
    if (gethostname(name, sizeof name - 1) == 0 && *name) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* res = nullptr;
        if (getaddrinfo(name, nullptr, &hints, &res) == 0) {
            for (const addrinfo* p = res; p; p = p->ai_next) addUnique(out, p->ai_addr);
            freeaddrinfo(res);
        }
    }

    // The interfaces' own addresses, which a name service may not list.
    ifaddrs* ifs = nullptr;
    if (getifaddrs(&ifs) == 0) {
        for (const ifaddrs* p = ifs; p; p = p->ifa_next) addUnique(out, p->ifa_addr);
        freeifaddrs(ifs);
    }
    return out;
}

const AddressSource& addressSource() {
    const AddressSource* s = g_source.load();
    // The installed source is not owned here; it must outlive its use until nullptr is set again.
    return s ? *s : g_systemSource;
}

void setAddressSource(const AddressSource* source) { g_source.store(source); }

}  // namespace platform
