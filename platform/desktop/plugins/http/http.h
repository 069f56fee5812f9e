// HTTP client plug-in ("http"): requests for the page over libcurl, only to addresses the command
// scope allows, with the system's trust store plus the certificate named by QW_TRUSTED_CERT.
#pragma once

#include "desktop/plugin.h"

namespace desktop::plugins {

// Reads QW_TRUSTED_CERT (a PEM file) once, here.
PluginPtr make_http();

}  // namespace desktop::plugins
