#pragma once
// The server's TLS context: its certificate chain and key in PEM, TLS 1.2 or later, and, when a CA
// file is given, a client certificate that must verify against it.
#include <asio/ssl/context.hpp>
#include <string>

namespace tarnserver {

struct ServerOptions;

bool ConfigureTls(asio::ssl::context& context, const ServerOptions& options, std::string* error);

}  // namespace tarnserver
