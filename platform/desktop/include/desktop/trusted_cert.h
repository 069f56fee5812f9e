// The one certificate trusted for one host (QW_TRUSTED_CERT, QW_TRUSTED_CERT_HOST): requests to that
// host accept exactly that certificate's key; every other host keeps the system's trust.
#pragma once

#include <curl/curl.h>

#include <string>

namespace desktop {

// The setting as given: the PEM file (empty: none) and the host (default "localhost").
struct TrustedCertSetting {
  std::string file;
  std::string host;
};
TrustedCertSetting trusted_cert_setting();

struct TrustedCert {
  std::string pem;    // empty: nothing beyond the system's trust
  std::string host;   // lower case, without IPv6 brackets
  std::string pin;    // "sha256//<base64>" of its public key
  std::string error;  // the setting names a file that can't be used
};

// Reads the certificate `setting` names; a file that is not a readable PEM certificate gives
// `error`, said the way a person mends it.
TrustedCert load_trusted_cert(const TrustedCertSetting& setting = trusted_cert_setting());

// The host of a URL as libcurl reads it, lower case, without IPv6 brackets; empty when it does not parse.
std::string url_host(const std::string& url);

// Sets the transfer `c` for `url` to accept exactly the trusted certificate's key when `url` is on
// its host. The certificate must outlive the transfer.
void apply_trusted_cert(CURL* c, const TrustedCert& cert, const std::string& url);

}  // namespace desktop
