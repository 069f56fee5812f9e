/*
 * Reads the certificate named by QW_TRUSTED_CERT and makes curl requests to one configured host
 * accept only that certificate's public key. trusted_cert_setting reads the environment.
 * load_trusted_cert turns that setting into a TrustedCert holding the PEM text, its SHA-256
 * public-key pin and the normalised host, or an error message. apply_trusted_cert sets the PEM and
 * the pin on a curl handle when the request's URL names that host. url_host brings both sides of
 * that comparison into one form.
 */
#include "desktop/trusted_cert.h"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>

#include "desktop/base64.h"

namespace desktop {

namespace {

// The public-key pin of the first certificate in `pem`, or empty.
std::string public_key_pin(const std::string& pem) {
  // The memory BIO reads pem in place without copying it, so pem must outlive bio; a null bio
  // leaves x null and the pin empty.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* x = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
  std::string pin;
  if (x) {
    unsigned char* der = nullptr;
    // der starts null, so i2d_PUBKEY allocates it itself and returns the DER length, or a value of
    // zero or less on failure; der is freed below in either case.
    const int n = i2d_PUBKEY(X509_get0_pubkey(x), &der);
    if (n > 0) {
      unsigned char digest[SHA256_DIGEST_LENGTH];
      SHA256(der, static_cast<std::size_t>(n), digest);
      // This is curl's pinned-public-key form: "sha256//" followed by the base64 of the 32-byte
      // digest.
      pin = "sha256//" + encode_base64(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
    }
    OPENSSL_free(der);
    X509_free(x);
  }
  BIO_free(bio);
  return pin;
}

}  // namespace

TrustedCertSetting trusted_cert_setting() {
  TrustedCertSetting s;
  // An unset variable leaves file empty, which load_trusted_cert takes as no certificate
  // configured.
  if (const char* f = std::getenv("QW_TRUSTED_CERT")) s.file = f;
  const char* h = std::getenv("QW_TRUSTED_CERT_HOST");
  // Both an unset and an empty variable fall back to localhost.
  s.host = h && *h ? h : "localhost";
  return s;
}

TrustedCert load_trusted_cert(const TrustedCertSetting& setting) {
  TrustedCert t;
  if (setting.file.empty()) return t;
  std::string pem;
  // A missing or unreadable file leaves pem empty, which the marker check below then reports as an
  // error.
  if (std::ifstream in(setting.file, std::ios::binary); in) pem.assign(std::istreambuf_iterator<char>(in), {});
  // Only the PEM marker is checked here; a file with the marker but a broken body fails at the pin
  // instead.
  if (pem.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
    t.error = "QW_TRUSTED_CERT names " + setting.file +
              ", which is not a readable PEM certificate; fix the setting or unset it";
    return t;
  }
  t.pin = public_key_pin(pem);
  if (t.pin.empty()) {
    t.error = "QW_TRUSTED_CERT names " + setting.file + ", whose certificate can't be read; fix the setting or unset it";
    return t;
  }
  t.pem = std::move(pem);
  // The host is passed through url_host as a URL so it has the same form apply_trusted_cert
  // compares against; e.g. "LOCALHOST" becomes "localhost".
  t.host = url_host("https://" + (setting.host.empty() ? std::string("localhost") : setting.host) + "/");
  return t;
}

std::string url_host(const std::string& url) {
  CURLU* h = curl_url();
  std::string out;
  char* host = nullptr;
  if (curl_url_set(h, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK && curl_url_get(h, CURLUPART_HOST, &host, 0) == CURLUE_OK)
    out = host;
  curl_free(host);
  curl_url_cleanup(h);
  // curl gives IPv6 hosts in brackets, e.g. "[::1]"; they are stripped so both sides compare
  // without them.
  if (out.size() >= 2 && out.front() == '[' && out.back() == ']') out = out.substr(1, out.size() - 2);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

void apply_trusted_cert(CURL* c, const TrustedCert& cert, const std::string& url) {
  // An empty pem means no certificate was configured or loading failed; requests to other hosts
  // keep curl's usual verification.
  if (cert.pem.empty() || url_host(url) != cert.host) return;
  // This host answers with exactly the trusted certificate's key, nothing it may have signed.
  curl_blob blob{const_cast<char*>(cert.pem.data()), cert.pem.size(), CURL_BLOB_NOCOPY};
  curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
  curl_easy_setopt(c, CURLOPT_PINNEDPUBLICKEY, cert.pin.c_str());
}

}  // namespace desktop
