/*
 * Runs an HTTPS server on loopback with certificates made afresh for each instance. The
 * constructor creates two CAs, signs the server certificate with one of them, writes the trusted
 * CA to a file for clients and then starts the listener. For each connection, serve does the
 * handshake, reads one request head, records it, asks the handler for a response and sends that in
 * pieces before closing the TLS session. The recorded requests are shared between threads under
 * the mutex.
 */
#include "https_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "base_core/text.hpp"

namespace update_kit::testing {

namespace {

// Owns both objects. The OpenSSL free functions accept null, so a half-filled Key is cleaned up
// properly when check throws.
struct Key {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  ~Key() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  // The context names issuer and subject because values such as "hash" and "keyid:always" are
  // computed from those certificates.
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  // X509_add_ext stores a copy, so this one still has to be freed.
  X509_EXTENSION_free(ext);
}

// A CA when `issuer` is null, else a server certificate for 127.0.0.1 signed by it.
void make_certificate(Key& out, const Key* issuer, const char* common_name, long serial) {
  out.key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  check(out.key != nullptr, "key");
  out.cert = X509_new();
  // Version numbers count from zero, so 2 means X.509 v3, which extensions require.
  X509_set_version(out.cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(out.cert), serial);
  // Valid from an hour ago until a day from now, which leaves room for small clock differences.
  X509_gmtime_adj(X509_getm_notBefore(out.cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(out.cert), 86400);
  X509_set_pubkey(out.cert, out.key);
  X509_NAME* name = X509_get_subject_name(out.cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                             0);
  // Without an issuer the certificate signs itself. Its own subject is then copied as issuer name,
  // so the subject has to be filled in before this point.
  X509* signer = issuer ? issuer->cert : out.cert;
  X509_set_issuer_name(out.cert, X509_get_subject_name(signer));
  // Hashes the public key, so the key must already be set. Certificates signed later by this CA
  // take their authority key identifier from this extension.
  add_extension(out.cert, signer, NID_subject_key_identifier, "hash");
  if (issuer == nullptr) {
    add_extension(out.cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(out.cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(out.cert, signer, NID_authority_key_identifier, "keyid:always");
    add_extension(out.cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(out.cert, signer, NID_key_usage, "critical,digitalSignature");
    add_extension(out.cert, signer, NID_ext_key_usage, "serverAuth");
    // Clients connect by address, and verification matches that against an IP entry here, not
    // against the common name.
    add_extension(out.cert, signer, NID_subject_alt_name, "IP:127.0.0.1");
  }
  // Signing comes last because the signature covers all the fields above; a later change would
  // invalidate it.
  check(X509_sign(out.cert, issuer ? issuer->key : out.key, EVP_sha256()) > 0, "sign");
}

std::string pem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  // The pointer leads into the BIO's own buffer, so the text is copied out before the BIO is
  // freed.
  const long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return out;
}

std::string lower(std::string_view s) { return base_core::text::ascii_lower(s); }

}  // namespace

struct HttpsServer::Tls {
  Key trusted_ca;
  Key untrusted_ca;
  Key server;
  SSL_CTX* ctx = nullptr;
  ~Tls() { SSL_CTX_free(ctx); }
};

std::optional<std::string> HttpRequest::header(std::string_view name) const {
  // Stored names were lowercased by serve, so only the requested name needs lowering. If a header
  // was repeated, the first one wins.
  for (const auto& [k, v] : headers)
    if (k == lower(std::string(name))) return v;
  return std::nullopt;
}

HttpResponse HttpResponse::ok(std::string body) {
  HttpResponse r;
  r.pieces.push_back(std::move(body));
  return r;
}

HttpsServer::HttpsServer(Handler handler) : HttpsServer(std::move(handler), Options{}) {}

HttpsServer::HttpsServer(Handler handler, Options options)
    : handler_(std::move(handler)), options_(options), tls_(std::make_unique<Tls>()) {
  ::signal(SIGPIPE, SIG_IGN);
  make_certificate(tls_->trusted_ca, nullptr, "Tamborix test CA", 1);
  make_certificate(tls_->untrusted_ca, nullptr, "Tamborix untrusted test CA", 2);
  make_certificate(tls_->server, options_.signed_by_untrusted_ca ? &tls_->untrusted_ca : &tls_->trusted_ca,
                   "127.0.0.1", 3);
  // Only the trusted CA is written out. A client relying on this file therefore rejects the server
  // when the options choose the other CA as signer.
  write_file(ca_file(), pem(tls_->trusted_ca.cert));

  tls_->ctx = SSL_CTX_new(TLS_server_method());
  check(tls_->ctx != nullptr, "context");
  check(SSL_CTX_use_certificate(tls_->ctx, tls_->server.cert) == 1, "certificate");
  check(SSL_CTX_use_PrivateKey(tls_->ctx, tls_->server.key) == 1, "private key");

  // Started last, because its thread may call serve at once and that needs the finished TLS
  // context.
  listener_ = std::make_unique<LoopbackListener>(
      [this](int fd) {
        // Five seconds per socket read or write, so a stalled client cannot hold the thread for
        // good.
        timeval timeout{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        serve(fd);
      },
      options_.max_connections, options_.lifetime, "test server");
}

// The listener goes first: its thread serves with what follows.
HttpsServer::~HttpsServer() { listener_.reset(); }

std::string HttpsServer::origin() const { return "https://127.0.0.1:" + std::to_string(listener_->port()); }

std::vector<HttpRequest> HttpsServer::requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

void HttpsServer::serve(int fd) {
  SSL* ssl = SSL_new(tls_->ctx);
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) != 1) {
    // OpenSSL keeps its error queue per thread; leftovers could be mistaken for errors of a later
    // connection.
    ERR_clear_error();
    SSL_free(ssl);
    return;
  }
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    const int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0) break;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  const std::size_t end = head.find("\r\n\r\n");
  if (end == std::string::npos) {
    SSL_free(ssl);
    return;
  }
  HttpRequest request;
  std::size_t at = head.find("\r\n");
  const std::string line = head.substr(0, at);
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the two characters from 4,
  // "/a".
  const std::size_t s1 = line.find(' ');
  const std::size_t s2 = line.find(' ', s1 + 1);
  request.method = line.substr(0, s1);
  request.target = line.substr(s1 + 1, s2 - s1 - 1);
  // Here at marks the line break before the next field. The last field's break is the start of the
  // blank-line sequence, so the loop stops when at reaches end; with no headers it never runs.
  while (at < end) {
    const std::size_t next = head.find("\r\n", at + 2);
    const std::string field = head.substr(at + 2, next - at - 2);
    const std::size_t colon = field.find(':');
    if (colon != std::string::npos) {
      std::string value = field.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      request.headers.emplace_back(lower(field.substr(0, colon)), value);
    }
    at = next;
  }
  {
    // Recorded before the handler runs, so the request is visible even if the response fails. The
    // lock is released first, which lets a handler call requests() without deadlock.
    const std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  const HttpResponse response = handler_(request);
  std::size_t body_size = 0;
  for (const std::string& piece : response.pieces) body_size += piece.size();
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
  for (const auto& [k, v] : response.headers) out += k + ": " + v + "\r\n";
  // When the length is left out, only the end of the connection tells the client that the body is
  // complete.
  if (response.content_length) out += "Content-Length: " + std::to_string(body_size) + "\r\n";
  out += "Connection: close\r\n\r\n";
  bool ok = SSL_write(ssl, out.data(), static_cast<int>(out.size())) > 0;
  for (const std::string& piece : response.pieces) {
    if (!ok) break;
    // The pause precedes each piece, including the first, so the client can receive the head well
    // before any body.
    if (response.gap.count() > 0) std::this_thread::sleep_for(response.gap);
    // Empty pieces are not written, but their pause still applies, so one can serve as a pure
    // delay.
    if (!piece.empty()) ok = SSL_write(ssl, piece.data(), static_cast<int>(piece.size())) > 0;
  }
  // Sends the close notification that marks a regular end of the stream. It is skipped after a
  // failed write, when the session can no longer be used.
  if (ok) SSL_shutdown(ssl);
  ERR_clear_error();
  SSL_free(ssl);
}

}  // namespace update_kit::testing
