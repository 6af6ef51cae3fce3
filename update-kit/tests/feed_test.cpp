/*
 * Checks how the update service's reply is turned into an offer, into "no update" or into an
 * error. The validation tests work on text alone: valid_reply() builds a reply that is accepted,
 * and each case changes it and states the outcome. The fetch tests send such replies through a
 * local HTTPS server and look at the request, the size limit, status codes, redirects, a proxy and
 * the certificate. An offered URL must lie under the download origin, so those handlers need the
 * server's own origin, which is assigned after the server is constructed and before the first
 * fetch.
 */
#include "update_kit/release/feed.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "base_core/json.hpp"
#include "support/connect_proxy.hpp"
#include "support/https_server.hpp"

namespace {

namespace json = base_core::json;
namespace feed = update_kit::release::feed;
using update_kit::release::Download;
using update_kit::release::kPlatformRows;
using update_kit::release::Origins;
using namespace update_kit::testing;

// Has the accepted form, 64 lower-case hex digits. The same value has to appear in the path of a
// repairs URL.
const std::string kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// Used with validate() only, which is given the reply as text, so nothing is requested from these
// hosts.
const Origins kOrigins{"https://updates.example.invalid", "https://dl.example.invalid"};

// The reply fits a request from version 0.1.13 on the first platform row. The base is a parameter
// because the URL must match either kOrigins or the address of a running server. Each caller gets
// its own object to alter.
json::Object valid_reply(const std::string& download_base) {
  json::Object d;
  d.set("version", "0.2.0");
  d.set("fileName", "tamborix-0.2.0-linux-x64.AppImage");
  d.set("size", 1234);
  d.set("sha256", kDigest);
  d.set("url", download_base + "/downloads/tamborix/tamborix-0.2.0-linux-x64.AppImage");
  d.set("platform", "linux-x64");
  d.set("arch", "x86_64");
  d.set("kind", "appimage");
  json::Object r;
  r.set("product", "tamborix");
  r.set("currentVersion", "0.1.13");
  r.set("latestVersion", "0.2.0");
  r.set("channel", "stable");
  r.set("updateAvailable", true);
  r.set("download", d);
  return r;
}

// validate() takes the reply as bytes, so the edited object is written out and goes through the
// parser like a real answer.
std::string text(const json::Object& o) {
  std::string out;
  json::write_value_pretty(json::Value(o), out, "  ");
  return out;
}

// find() yields a pointer to const, but r itself is not const, so writing through the cast is
// defined. Call this only while "download" is still an object, not after an edit has set it to
// null or removed it.
json::Object& download_of(json::Object& r) { return *const_cast<json::Value*>(r.find("download"))->if_object(); }

// The first two are both successes: update means a value holding a Download, no_update a value
// holding nothing. Only inconsistent is an error.
enum class Expect { update, no_update, inconsistent };

TEST(FeedValidation, EveryFieldIsCheckedAgainstTheRequest) {
  using Edit = std::function<void(json::Object&)>;
  // Builds an edit that replaces one key inside the download. Key and value are captured by copy,
  // because the edit runs later, when the arguments are gone.
  const auto in_download = [](std::string key, json::Value v) -> Edit {
    return [key, v](json::Object& r) { download_of(r).set(key, v); };
  };
  // Changes three fields together, so that the reply agrees with itself and means "nothing new".
  // Cases that build on it then disturb a single one.
  const auto not_newer = [](json::Object& r) {
    r.set("latestVersion", "0.1.13");
    r.set("updateAvailable", false);
    r.set("download", nullptr);
  };
  struct Case {
    const char* name;
    Edit edit;
    Expect expect;
  };
  const std::string base = kOrigins.download;
  // Apart from the accepted variants, a case usually breaks one rule, so a failure points at that
  // rule. The size limit is tried on both sides: 4294967296 passes and 4294967297 does not. A
  // newer version that is not offered counts as no update, provided that no download comes with
  // it.
  const std::vector<Case> cases = {
      {"valid", [](json::Object&) {}, Expect::update},
      {"unknown keys", [](json::Object& r) { r.set("extra", 1); download_of(r).set("notes", "x"); }, Expect::update},
      {"repairs form", in_download("url", base + "/repairs/tamborix/0.2.0/" + kDigest + "/tamborix-0.2.0-linux-x64.AppImage"),
       Expect::update},
      {"repairs form with another digest",
       in_download("url", base + "/repairs/tamborix/0.2.0/" + std::string(64, 'a') + "/tamborix-0.2.0-linux-x64.AppImage"),
       Expect::inconsistent},
      {"size at the limit", in_download("size", std::uint64_t{4294967296}), Expect::update},
      {"same version, nothing offered", not_newer, Expect::no_update},
      {"older version", [&](json::Object& r) { not_newer(r); r.set("latestVersion", "0.1.12"); }, Expect::no_update},
      {"same version but update available", [&](json::Object& r) { not_newer(r); r.set("updateAvailable", true); },
       Expect::inconsistent},
      {"same version with a download", [&](json::Object& r) { r.set("latestVersion", "0.1.13"); r.set("updateAvailable", false); },
       Expect::inconsistent},
      {"newer, nothing offered", [](json::Object& r) { r.set("updateAvailable", false); r.set("download", nullptr); },
       Expect::no_update},
      {"newer, download key absent", [](json::Object& r) {
         // Removes the key altogether, which is a different input from the null in the case
         // before. Both must mean that nothing is offered.
         r.set("updateAvailable", false);
         std::erase_if(r.members, [](const json::Member& m) { return m.key == "download"; });
       }, Expect::no_update},
      {"available without download", [](json::Object& r) { r.set("download", nullptr); }, Expect::inconsistent},
      {"download without available", [](json::Object& r) { r.set("updateAvailable", false); }, Expect::inconsistent},
      {"pre-release latest", [](json::Object& r) { r.set("latestVersion", "0.2.0-beta.1"); }, Expect::inconsistent},
      {"build part on latest", [](json::Object& r) { r.set("latestVersion", "0.2.0+b1"); }, Expect::inconsistent},
      {"latest not a version", [](json::Object& r) { r.set("latestVersion", "0.2"); }, Expect::inconsistent},
      {"other product", [](json::Object& r) { r.set("product", "other"); }, Expect::inconsistent},
      {"other channel", [](json::Object& r) { r.set("channel", "beta"); }, Expect::inconsistent},
      {"other running version", [](json::Object& r) { r.set("currentVersion", "0.1.12"); }, Expect::inconsistent},
      {"download version", in_download("version", "0.2.1"), Expect::inconsistent},
      {"file name", in_download("fileName", "tamborix-0.2.0-linux-x64.appimage"), Expect::inconsistent},
      {"file name with a folder", in_download("fileName", "../tamborix-0.2.0-linux-x64.AppImage"), Expect::inconsistent},
      {"url host", in_download("url", "https://evil.example.invalid/downloads/tamborix/tamborix-0.2.0-linux-x64.AppImage"),
       Expect::inconsistent},
      {"url scheme", in_download("url", "http://dl.example.invalid/downloads/tamborix/tamborix-0.2.0-linux-x64.AppImage"),
       Expect::inconsistent},
      {"platform", in_download("platform", "windows-x64"), Expect::inconsistent},
      {"arch", in_download("arch", "universal"), Expect::inconsistent},
      {"kind", in_download("kind", "nsis"), Expect::inconsistent},
      {"size 0", in_download("size", 0), Expect::inconsistent},
      {"size over the limit", in_download("size", std::uint64_t{4294967297}), Expect::inconsistent},
      {"size negative", in_download("size", -1), Expect::inconsistent},
      {"digest upper case", in_download("sha256", "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef"),
       Expect::inconsistent},
      {"digest 63 characters", in_download("sha256", kDigest.substr(1)), Expect::inconsistent},
      {"missing key", [](json::Object& r) {
         // Here a missing key is an error, unlike an absent download in a reply that offers
         // nothing.
         std::erase_if(r.members, [](const json::Member& m) { return m.key == "channel"; });
       }, Expect::inconsistent},
      {"missing download key", [](json::Object& r) {
         std::erase_if(download_of(r).members, [](const json::Member& m) { return m.key == "kind"; });
       }, Expect::inconsistent},
      {"wrong type", [](json::Object& r) { r.set("updateAvailable", "true"); }, Expect::inconsistent},
  };
  // An ASSERT in this loop ends the whole test, so cases after the first such failure do not run.
  // The case name in the message tells where it stopped.
  for (const Case& c : cases) {
    json::Object reply = valid_reply(base);
    c.edit(reply);
    const auto r = feed::validate("tamborix", "0.1.13", kPlatformRows[0], text(reply), kOrigins);
    switch (c.expect) {
      case Expect::update:
        ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error();
        // The outer value only says that the reply was accepted. The inner optional has to be
        // checked as well before it is dereferenced twice.
        ASSERT_TRUE(r->has_value()) << c.name;
        EXPECT_EQ((*r)->file_name, "tamborix-0.2.0-linux-x64.AppImage") << c.name;
        break;
      case Expect::no_update:
        ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error();
        EXPECT_FALSE(r->has_value()) << c.name;
        break;
      case Expect::inconsistent:
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_EQ(r.error(), feed::kInconsistent) << c.name;
        break;
    }
  }
}

TEST(FeedValidation, MalformedRepliesAndProductIdsAreInconsistent) {
  const std::string good = text(valid_reply(kOrigins.download));
  // In turn no text at all, valid JSON that is not an object, a good reply with a character after
  // its end, an array, and a good reply cut one character short.
  for (const std::string& bytes : {std::string(), std::string("null"), good + "x", std::string("[1,2]"),
                                   good.substr(0, good.size() - 1)}) {
    const auto r = feed::validate("tamborix", "0.1.13", kPlatformRows[0], bytes, kOrigins);
    ASSERT_FALSE(r.has_value()) << bytes;
    EXPECT_EQ(r.error(), feed::kInconsistent);
  }
  // The reply names the same product as the request, so the two agree and the refusal has to come
  // from the form of the id: a capital letter, an underscore, or nothing.
  for (const char* product : {"Tamborix", "tam_borix", ""}) {
    json::Object reply = valid_reply(kOrigins.download);
    reply.set("product", product);
    const auto r = feed::validate(product, "0.1.13", kPlatformRows[0], text(reply), kOrigins);
    EXPECT_FALSE(r.has_value()) << product;
  }
  EXPECT_FALSE(feed::validate("tamborix", "0.1", kPlatformRows[0], good, kOrigins).has_value());
  // The repairs form belongs to the AppImage row only.
  json::Object windows = valid_reply(kOrigins.download);
  download_of(windows).set("fileName", "tamborix-0.2.0-windows-x64-setup.exe");
  download_of(windows).set("platform", "windows-x64");
  download_of(windows).set("kind", "nsis");
  download_of(windows).set("url", kOrigins.download + "/repairs/tamborix/0.2.0/" + kDigest +
                                      "/tamborix-0.2.0-windows-x64-setup.exe");
  EXPECT_FALSE(feed::validate("tamborix", "0.1.13", kPlatformRows[1], text(windows), kOrigins).has_value());
  // Only the URL changes between the two calls. That this reply is accepted shows that the one
  // before was refused for its repairs address and not for another field.
  download_of(windows).set("url", kOrigins.download + "/downloads/tamborix/tamborix-0.2.0-windows-x64-setup.exe");
  EXPECT_TRUE(feed::validate("tamborix", "0.1.13", kPlatformRows[1], text(windows), kOrigins).has_value());
}

class FeedFetchTest : public ::testing::Test {
 protected:
  // The one server plays both parts, the update service and the download host, so the URL in its
  // reply has to begin with its own origin.
  feed::Outcome fetch(const HttpsServer& server) {
    const Origins origins{server.origin(), server.origin()};
    return feed::fetch_latest("tamborix", "0.1.13", kPlatformRows[0], origins, {server.ca_file().string()});
  }
  // Fills the reply up to exactly the size asked for. The size must not be smaller than the reply,
  // as resize() would then cut the JSON.
  static std::string padded_reply(const std::string& origin, std::size_t size) {
    std::string body = text(valid_reply(origin));
    body.resize(size, ' ');  // trailing white space is still one JSON text
    return body;
  }
};

TEST_F(FeedFetchTest, AsksForTheLatestStableReleaseWithoutContentEncoding) {
  // The handler needs the origin for its reply, but the origin is known only once the server
  // exists. It is captured by reference and filled in below, before any request is made.
  std::string origin;
  HttpsServer server([&](const HttpRequest&) { return HttpResponse::ok(text(valid_reply(origin))); });
  origin = server.origin();
  const auto r = fetch(server);
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ((*r)->url, origin + "/downloads/tamborix/tamborix-0.2.0-linux-x64.AppImage");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].method, "GET");
  // The product is part of the path, while the running version, platform, architecture and channel
  // are in the query. The string is compared whole, so the order of the parameters counts too.
  EXPECT_EQ(requests[0].target,
            "/api/products/tamborix/updates/latest?currentVersion=0.1.13&platform=linux-x64&arch=x86_64&channel=stable");
  EXPECT_FALSE(requests[0].header("Accept-Encoding").has_value());
}

TEST_F(FeedFetchTest, ReplySizeIsCappedAtTheWire) {
  // Both sizes are sent with and without a length, four downloads in all, because the limit has to
  // hold whether or not the server says beforehand how much will come.
  for (const std::size_t size : {feed::kReplyLimit, feed::kReplyLimit + 1}) {
    for (const bool announced : {true, false}) {
      SCOPED_TRACE(std::to_string(size) + (announced ? " with length" : " without length"));
      std::string origin;
      HttpsServer server([&](const HttpRequest&) {
        // Sent below as 100'000, size - 100'001 and 1 bytes, which add up to size. For the larger
        // size the first two pieces make exactly kReplyLimit, and only the final byte goes over
        // it.
        const std::string body = padded_reply(origin, size);
        HttpResponse response;
        response.content_length = announced;
        // The one byte too many arrives in the last piece.
        response.pieces = {body.substr(0, 100'000), body.substr(100'000, size - 100'001), body.substr(size - 1)};
        return response;
      });
      origin = server.origin();
      const auto r = fetch(server);
      // A reply of exactly the limit is still accepted, and its padding does not disturb the
      // parser.
      if (size == feed::kReplyLimit) {
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_TRUE(r->has_value());
      } else {
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), feed::kTooLarge);
      }
    }
  }
}

TEST_F(FeedFetchTest, ErrorStatusEndsTheCheckWithTheClientsText) {
  HttpsServer server([](const HttpRequest&) {
    // The body is well-formed JSON, so it is the status that has to end the check. The expected
    // error names the status and the URL and is not kInconsistent.
    HttpResponse response = HttpResponse::ok(R"({"product":"tamborix"})");
    response.status = 404;
    response.reason = "Not Found";
    return response;
  });
  const auto r = fetch(server);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("HTTP status 404 Not Found for url (" + server.origin() + "/api/")) << r.error();
}

TEST_F(FeedFetchTest, RedirectIsNotFollowed) {
  std::string origin;
  HttpsServer server([&](const HttpRequest& request) {
    // Following the redirect would reach a perfectly valid offer. The expected failure and the
    // single request together show that the client stopped at the 302.
    if (request.target.starts_with("/elsewhere")) return HttpResponse::ok(text(valid_reply(origin)));
    HttpResponse response = HttpResponse::ok("moved");
    response.status = 302;
    response.reason = "Found";
    response.headers = {{"Location", origin + "/elsewhere"}};
    return response;
  });
  origin = server.origin();
  const auto r = fetch(server);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), feed::kInconsistent);
  EXPECT_EQ(server.requests().size(), 1U);
}

// Behind an HTTPS proxy the client reads the server's answer, not the
// proxy's "HTTP/1.1 200 Connection established" to the tunnel.
TEST_F(FeedFetchTest, BehindAProxyTheServersAnswerCounts) {
  ConnectProxy proxy;
  const ThroughProxy through(proxy);
  std::string origin;
  HttpsServer server([&](const HttpRequest& request) {
    HttpResponse response = HttpResponse::ok(text(valid_reply(origin)));
    // The running version in the query selects the answer, so one server behind one proxy can give
    // a success, a 404 and a redirect in turn.
    if (request.target.find("currentVersion=0.1.14") != std::string::npos) {
      response.status = 404;
      response.reason = "Not Found";
    } else if (request.target.find("currentVersion=0.1.15") != std::string::npos) {
      response.status = 302;
      response.reason = "Found";
      response.headers = {{"Location", origin + "/elsewhere"}};
    }
    return response;
  });
  origin = server.origin();
  const Origins origins{origin, origin};
  // Does the same as fetch() but with a choice of running version, which is what picks the
  // server's answer. The handler does not adapt currentVersion in the body; only the first call
  // needs it to match.
  const auto fetch_as = [&](std::string_view version) {
    return feed::fetch_latest("tamborix", version, kPlatformRows[0], origins, {server.ca_file().string()});
  };
  const auto found = fetch_as("0.1.13");
  ASSERT_TRUE(found.has_value()) << found.error();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->url, origin + "/downloads/tamborix/tamborix-0.2.0-linux-x64.AppImage");
  const auto missing = fetch_as("0.1.14");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("HTTP status 404 Not Found for url (")) << missing.error();
  const auto moved = fetch_as("0.1.15");
  ASSERT_FALSE(moved.has_value());
  EXPECT_EQ(moved.error(), feed::kInconsistent);
  EXPECT_EQ(server.requests().size(), 3U);
  EXPECT_EQ(proxy.targets(), std::vector<std::string>(3, origin.substr(std::string_view("https://").size())));
}

TEST_F(FeedFetchTest, ServerOfAnotherCaIsRefused) {
  // The certificate comes from a CA other than the one in the file that fetch() passes on, so the
  // handshake has to fail.
  HttpsServer server([](const HttpRequest&) { return HttpResponse::ok("{}"); }, {.signed_by_untrusted_ca = true});
  const auto r = fetch(server);
  ASSERT_FALSE(r.has_value());
  // No reply was read, so the error must not claim that its content was wrong.
  EXPECT_NE(r.error(), feed::kInconsistent);
  EXPECT_FALSE(r.error().empty());
  // The handshake comes before any HTTP, so the server must not have seen the request.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(FeedFetchTest, PlainHttpAddressIsRefused) {
  const Origins origins{"http://127.0.0.1:9", "http://127.0.0.1:9"};
  const auto r = feed::fetch_latest("tamborix", "0.1.13", kPlatformRows[0], origins, {});
  ASSERT_FALSE(r.has_value());
  // Checks the wording, because a failed connection would be an error as well. The address has to
  // be refused for its scheme.
  EXPECT_TRUE(r.error().starts_with("refusing a non-HTTPS address")) << r.error();
}

TEST(FeedConfiguration, BuiltInAddressesCannotReachTheNetworkByAccident) {
  const Origins origins = update_kit::release::configured_origins();
  // Looks at the scheme of both configured origins and makes no request. An origin with plain http
  // would be refused by fetch_latest(), as the test above shows.
  for (const std::string& origin : {origins.update_service, origins.download}) {
    EXPECT_TRUE(origin.starts_with("https://")) << origin;
  }
}

}  // namespace
