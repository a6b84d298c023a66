/*
 * Checks how addresses are judged private: from the host text of a URL, from a socket address, and
 * in a real request. The first two tests are tables run through one judging function each. The
 * last sends requests through CurlHttpClient to a LocalHttpServer on this machine, first refusing
 * private peers and then allowing them, and uses the server's request count to show that the
 * refused ones never arrived.
 */
#include "platform/http/private_network_address.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

#include "platform/cancellation_signal.hpp"
#include "platform/http/curl_http_client.hpp"
#include "platform/http/local_http_server.hpp"
#include "platform/http/network_error.hpp"

namespace brivel::platform {
namespace {

TEST(PrivateNetworkAddress, JudgesHostsAsWritten) {
  const struct {
    std::string host;
    bool isPrivate;
  } cases[] = {
      {"127.0.0.1", true},         {"127.255.0.9", true},       {"0.0.0.0", true},
      {"10.0.0.1", true},          {"172.16.0.1", true},        {"172.31.255.255", true},
      {"172.32.0.1", false},       {"192.168.0.1", true},       {"169.254.169.254", true},
      {"100.64.0.1", true},        {"100.128.0.1", false},      {"224.0.0.1", true},
      {"255.255.255.255", true},   {"8.8.8.8", false},          {"93.184.216.34", false},
      {"[::1]", true},             {"::", true},                {"[::ffff:127.0.0.1]", true},
      {"[::ffff:10.0.0.1]", true}, {"[::ffff:8.8.8.8]", false}, {"[fc00::1]", true},
      {"[fd12:3456::1]", true},    {"[fe80::1%25eth0]", true},  {"[febf::1]", true},
      {"[ff02::1]", true},         {"[64:ff9b::7f00:1]", true}, {"[64:ff9b::808:808]", false},
      {"[2002:c0a8:101::1]", true}, {"[2606:4700::1111]", false}, {"localhost", true},
      {"LOCALHOST.", true},        {"app.localhost", true},     {"example.com", false},
      {"127.1", false},  // not a literal: judged at connect time
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(isPrivateNetworkHost(c.host), c.isPrivate);
  }
}

TEST(PrivateNetworkAddress, JudgesSocketAddresses) {
  const struct {
    int family;
    std::string text;
    bool isPrivate;
  } cases[] = {
      {AF_INET, "127.0.0.1", true},
      {AF_INET, "192.168.1.20", true},
      {AF_INET, "1.1.1.1", false},
      {AF_INET6, "::1", true},
      {AF_INET6, "::ffff:192.168.1.20", true},
      {AF_INET6, "fe80::1", true},
      {AF_INET6, "2606:4700::1111", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Large enough and suitably aligned for either family; zeroed, so the fields not set below,
    // such as the port, hold no garbage.
    sockaddr_storage storage{};
    if (c.family == AF_INET) {
      auto* ipv4 = reinterpret_cast<sockaddr_in*>(&storage);
      ipv4->sin_family = AF_INET;
      // inet_pton returns 1 only for a valid literal. Stopping here keeps a mistyped row from
      // being judged as the zero address.
      ASSERT_EQ(inet_pton(AF_INET, c.text.c_str(), &ipv4->sin_addr), 1);
    } else {
      auto* ipv6 = reinterpret_cast<sockaddr_in6*>(&storage);
      ipv6->sin6_family = AF_INET6;
      ASSERT_EQ(inet_pton(AF_INET6, c.text.c_str(), &ipv6->sin6_addr), 1);
    }
    EXPECT_EQ(isPrivateNetworkAddress(*reinterpret_cast<const sockaddr*>(&storage)), c.isPrivate);
  }
}

// The check sits where the connection opens: a host that only resolves to this machine is
// refused before anything is sent, and a request that allows any address reaches it.
TEST(PrivateNetworkAddress, PublicOnlyRequestsNeverReachThisMachine) {
  http_test::LocalHttpServer server;
  server.server().Get("/x", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("ok", "text/plain");
  });
  // Leaves ":<port>", to be put behind other spellings of the host.
  const auto port = server.url("").substr(std::string("http://127.0.0.1").size());
  CurlHttpClient client;
  for (const auto& host : {"127.0.0.1", "127.1", "2130706433"}) {
    SCOPED_TRACE(host);
    CancellationSignal signal;
    const HttpRequest request{.url = std::string("http://") + host + port + "/x",
                              .peerAddresses = PeerAddressPolicy::publicOnly};
    try {
      (void)client.send(request, {}, signal);
      ADD_FAILURE() << "sent";
    } catch (const NetworkError& error) {
      EXPECT_EQ(error.kind(), NetworkError::Kind::privateAddress);
      EXPECT_EQ(std::string(error.what()), "The server is on a local or private network.");
    }
  }
  // Must come before the allowed request below, which raises the count. The server counts before
  // routing, so a request for an unknown path would show up too.
  EXPECT_EQ(server.requestCount(), 0);

  CancellationSignal signal;
  // Proves that the route answers, so the refusals above were not due to a dead server.
  const auto head = client.send(HttpRequest{.url = server.url("/x")}, {}, signal);
  EXPECT_EQ(head.status, 200);
}

}  // namespace
}  // namespace brivel::platform
