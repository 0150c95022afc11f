// Which requests the server answers: only those addressed to it by a name
// it serves under, and none sent by a page of another site. A page from
// elsewhere open in the same browser could otherwise post to the port, and
// a name of another site resolved to the loopback address (DNS rebinding)
// could read the answers.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct AllowedHosts {
    std::vector<std::string> hosts;  // Host values accepted as they are: "127.0.0.1:8765", ...
    bool anyAddress = false;         // bound to every interface: any numeric address with the port
    int port = 0;
};

// Whether `host` ("127.0.0.1", "::1", "localhost") is a loopback address.
bool isLoopback(const std::string& host);

// Whether `host` names every interface ("0.0.0.0", "::").
bool isAnyAddress(const std::string& host);

// "127.0.0.1:8765", "[::1]:8765": how a browser writes the address.
std::string hostAndPort(const std::string& host, int port);

// The Host values a server bound to `host` and `port` answers: the address
// served, also localhost and 127.0.0.1 when it is the loopback address.
AllowedHosts allowedHosts(const std::string& host, int port);

// Why a request with these Host and Origin headers (empty: not sent) is
// refused, or nullopt when it may be answered.
std::optional<std::string> refusal(const AllowedHosts& allowed, const std::string& host, const std::string& origin);
