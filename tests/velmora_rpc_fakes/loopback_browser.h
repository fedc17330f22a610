// What a browser does at the end of a sign-in: a plain HTTP request to the loopback receiver on
// 127.0.0.1, read until the receiver closes the connection. Blocking, bounded by a time-out.
#pragma once

#include <chrono>
#include <map>
#include <string>

namespace velmora_fakes {

// The whole raw reply, empty when nothing could be connected or read in time.
std::string LoopbackRequest(int port, const std::string& rawRequest,
                            std::chrono::milliseconds timeout = std::chrono::seconds(5));
// A GET of `target` ("/callback?code=..."), returning the raw reply.
std::string LoopbackGet(int port, const std::string& target);
// True when a connection to the port is accepted within a short time.
bool LoopbackAccepts(int port);

// The port and the target of a redirect URI "http://127.0.0.1:<port>/callback"; -1 when the
// address has another form.
int LoopbackPort(const std::string& redirectUri);
// The decoded values of the query of `url` (or of a form body after a "?"), the first of a
// repeated name kept.
std::map<std::string, std::string> QueryValues(const std::string& url);
// The decoded value of `name` in the query of `url`; empty when absent.
std::string QueryValue(const std::string& url, const std::string& name);

}  // namespace velmora_fakes
