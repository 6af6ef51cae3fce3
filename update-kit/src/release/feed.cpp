/*
 * Asks the update service for a product's latest release and turns its JSON reply into an offered
 * download, an empty result for no update, or an error. The fetch builds the query, collects a
 * body of bounded size and hands it to the validation, which holds the reply against the request
 * and against itself. A reply that disagrees in any checked point is refused as a whole with one
 * message. The offer's file name and address are rebuilt here and compared, not taken on the
 * server's word.
 */
#include "update_kit/release/feed.hpp"

#include <array>
#include <chrono>

#include "base_core/json.hpp"
#include "base_core/text.hpp"

namespace update_kit::release {

namespace json = base_core::json;

namespace {

// The field count stands both in this array's type and in the text of the record below; a new
// field changes both.
constexpr std::array<json::Field<Download>, 8> kDownloadFields = {
    json::field<&Download::version>("version"), json::field<&Download::file_name>("fileName"),
    json::field<&Download::size>("size"),       json::field<&Download::sha256>("sha256"),
    json::field<&Download::url>("url"),         json::field<&Download::platform>("platform"),
    json::field<&Download::arch>("arch"),       json::field<&Download::kind>("kind"),
};
constexpr json::Record<Download> kDownloadRecord{"struct Download", "struct Download with 8 elements",
                                                 kDownloadFields};

}  // namespace

// The pointer is not used; its type selects this overload for Download.
const json::Record<Download>& json_record(const Download*) { return kDownloadRecord; }

// Product "demo", version "1.2.0" and suffix "x64.bin" give "demo-1.2.0-x64.bin". Validation and
// the removal of staged files both rely on this form, so a change here affects both.
std::string release_file_name(std::string_view product, std::string_view version, const PlatformRow& row) {
  return base_core::text::fill("{}-{}-{}", product, version, row.file_suffix);
}

namespace feed {
namespace {

struct Reply {
  std::string product;
  std::string current_version;
  std::string latest_version;
  std::string channel;
  bool update_available = false;
  std::optional<Download> download;
};

// The download is the one field marked use_default, matching its optional type: a reply without an
// update has none to give.
constexpr std::array<json::Field<Reply>, 6> kReplyFields = {
    json::field<&Reply::product>("product"),
    json::field<&Reply::current_version>("currentVersion"),
    json::field<&Reply::latest_version>("latestVersion"),
    json::field<&Reply::channel>("channel"),
    json::field<&Reply::update_available>("updateAvailable"),
    json::field<&Reply::download>("download", json::Missing::use_default, json::Missing::use_default),
};
constexpr json::Record<Reply> kReplyRecord{"struct Reply", "struct Reply with 6 elements", kReplyFields};

const json::Record<Reply>& json_record(const Reply*) { return kReplyRecord; }

// Limits the whole request. Downloads pass no such limit, as their length depends on the file and
// the line.
constexpr std::chrono::seconds kRequestLimit{20};

// The product is put unencoded into addresses, so just lower-case letters, digits and dashes pass;
// an empty name does not.
bool valid_product(std::string_view product) {
  if (product.empty()) return false;
  for (char c : product)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

// Sixty-four digits are the 32 bytes of SHA-256. Capitals are refused because the digest is later
// compared as text.
bool lower_hex_digest(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The name becomes a path in the cache folder: it must be one plain component.
bool plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Name, address, platform, kind and architecture must equal what product, latest version and row
// yield; size and digest are the server's own and are checked for range and form.
bool download_matches(const Download& d, std::string_view product, const Reply& reply, const PlatformRow& row,
                      const Origins& origins) {
  const std::string expected_name = release_file_name(product, reply.latest_version, row);
  if (d.version != reply.latest_version || d.file_name != expected_name || !plain_file_name(d.file_name))
    return false;
  const std::string plain = base_core::text::fill("{}/downloads/{}/{}", origins.download, product, expected_name);
  bool url_ok = d.url == plain;
  // The second address form, with the digest as a folder, is open just to a row that equals the
  // first table row in platform and suffix.
  if (!url_ok && row.platform == kPlatformRows[0].platform && row.file_suffix == kPlatformRows[0].file_suffix) {
    url_ok = d.url == base_core::text::fill("{}/repairs/{}/{}/{}/{}", origins.download, product,
                                            reply.latest_version, d.sha256, expected_name);
  }
  if (!url_ok) return false;
  if (d.platform != row.platform || d.kind != row.kind || d.arch != row.arch) return false;
  // Zero is refused along with anything above kSizeLimit; the limit itself passes.
  if (d.size < 1 || d.size > kSizeLimit) return false;
  return lower_hex_digest(d.sha256);
}

}  // namespace

// True means that there is nothing newer: latest 1.4.0 against running 1.4.0 gives true, latest
// 1.5.0 gives false.
bool compare_versions(const semver::Version& latest, const semver::Version& running) {
  return semver::compare(latest, running) <= 0;
}

Outcome validate(std::string_view product, std::string_view version, const PlatformRow& row, std::string_view reply) {
  return validate(product, version, row, reply, configured_origins());
}

Outcome validate(std::string_view product, std::string_view version, const PlatformRow& row, std::string_view bytes,
                 const Origins& origins) {
  const auto inconsistent = [] { return Outcome(std::unexpected(std::string(kInconsistent))); };
  auto reply = json::from_text<Reply>(bytes);
  if (!reply) return inconsistent();
  const auto latest = semver::parse(reply->latest_version);
  const auto running = semver::parse(version);
  if (!latest || !running || !valid_product(product)) return inconsistent();
  // The reply must echo the product and version asked about. The latest version may carry no
  // pre-release or build part, while the running one may: 2.0.0 is an update for 2.0.0-rc.1.
  if (reply->product != product || reply->channel != "stable" || reply->current_version != version ||
      !latest->pre.empty() || !latest->build.empty())
    return inconsistent();
  // With nothing newer, a reply that still offers an update contradicts itself.
  if (compare_versions(*latest, *running)) {
    if (reply->download || reply->update_available) return inconsistent();
    return std::nullopt;
  }
  // A newer version with neither flag nor download counts as no update; one without the other is
  // refused on the next line.
  if (!reply->download && !reply->update_available) return std::nullopt;
  if (!reply->update_available || !reply->download) return inconsistent();
  if (!download_matches(*reply->download, product, *reply, row, origins)) return inconsistent();
  return std::move(reply->download);
}

Outcome fetch_latest(std::string_view product, std::string_view version, const PlatformRow& row) {
  return fetch_latest(product, version, row, configured_origins(), ClientOptions{});
}

Outcome fetch_latest(std::string_view product, std::string_view version, const PlatformRow& row,
                     const Origins& origins, const ClientOptions& options) {
  const std::string address =
      base_core::text::fill("{}/api/products/{}/updates/latest", origins.update_service, product);
  auto client = web_client(options);
  if (!client) return std::unexpected(std::move(client.error()));
  // Encoding matters for the version: an unencoded "+" before a build part would be read as a
  // space, so "1.0.0+5" is sent as "1.0.0%2B5".
  const std::string url = base_core::text::fill(
      "{}?currentVersion={}&platform={}&arch={}&channel=stable", address, form_encode(version),
      form_encode(row.platform), form_encode(row.arch));
  std::string body;
  auto done = client->get(
      WebClient::Request{url, kRequestLimit},
      [](const ResponseHead& head) -> std::expected<void, std::string> {
        // Other statuses pass, and their body then has to stand up to validate().
        if (head.status >= 400 && head.status <= 599) return std::unexpected(WebClient::status_text(head));
        return {};
      },
      [&](std::span<const std::uint8_t> piece) -> std::expected<void, std::string> {
        // The body never grows past kReplyLimit, so the subtraction cannot wrap. With a limit of
        // 100 and 90 bytes held, a piece of 11 is refused and one of 10 fits.
        if (piece.size() > kReplyLimit - body.size()) return std::unexpected(std::string(kTooLarge));
        body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        return {};
      });
  if (!done) return std::unexpected(std::move(done.error()));
  return validate(product, version, row, body, origins);
}

}  // namespace feed
}  // namespace update_kit::release
