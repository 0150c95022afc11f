#include "serve/request_guard.h"

#include <algorithm>
#include <arpa/inet.h>

namespace {

bool numericAddress(std::string name)
{
    // Strips IPv6 brackets: "[::1]" becomes "::1". inet_pton returns 1 only when the whole text is
    // a valid address.
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    unsigned char buffer[16];
    return inet_pton(AF_INET, name.c_str(), buffer) == 1 || inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

bool hostAccepted(const AllowedHosts& allowed, const std::string& host)
{
    if (std::find(allowed.hosts.begin(), allowed.hosts.end(), host) != allowed.hosts.end()) return true;
    if (!allowed.anyAddress) return false;
    // A numeric address cannot be a name of another site turned to ours.
    std::string suffix = ":" + std::to_string(allowed.port);
    return host.size() > suffix.size() && host.ends_with(suffix) &&
           numericAddress(host.substr(0, host.size() - suffix.size()));
}

}  // namespace

bool isLoopback(const std::string& host)
{
    return host == "localhost" || host == "::1" || host == "[::1]" || host.starts_with("127.");
}

bool isAnyAddress(const std::string& host) { return host == "0.0.0.0" || host == "::" || host == "[::]"; }

std::string hostAndPort(const std::string& host, int port)
{
    // A host with ':' and no leading '[' is bare IPv6 and gets bracketed: ("::1", 8765) gives
    // "[::1]:8765".
    bool bareIpv6 = host.find(':') != std::string::npos && host.front() != '[';
    return (bareIpv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

AllowedHosts allowedHosts(const std::string& host, int port)
{
    AllowedHosts allowed;
    allowed.port = port;
    allowed.anyAddress = isAnyAddress(host);
    allowed.hosts.push_back(hostAndPort(host, port));
    if (isLoopback(host) || allowed.anyAddress)
        for (const char* name : {"localhost", "127.0.0.1", "[::1]"}) allowed.hosts.push_back(hostAndPort(name, port));
    return allowed;
}

std::optional<std::string> refusal(const AllowedHosts& allowed, const std::string& host, const std::string& origin)
{
    if (!hostAccepted(allowed, host))
        return "this server answers requests to " + allowed.hosts.front() + ", not to '" + host + "'";
    if (!origin.empty() && !(origin.starts_with("http://") && hostAccepted(allowed, origin.substr(7))))
        return "requests from the page of another site ('" + origin + "') are refused";
    return std::nullopt;
}
