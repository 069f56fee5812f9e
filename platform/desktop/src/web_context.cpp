/*
 * Builds the WebKit contexts the windows share: at most one persistent and one ephemeral, each
 * made on its first request. Each context serves the app scheme from the bundled assets with the
 * configured security headers. Each also loads the web process modules that sit beside the
 * executable and accepts the QW_TRUSTED_CERT certificate for its host. In automation mode, the
 * persistent context also lets an automation session drive the main window's view. Signal handlers
 * receive this object as their user data with no destroy notify, so it must outlive the contexts.
 */
#include "web_context.h"

#include <webkit2/webkit2.h>

#include <filesystem>
#include <system_error>

#include "desktop/bridge.h"
#include "desktop/trusted_cert.h"

namespace desktop::detail {

WebKitWebContext* WebContexts::get(bool ephemeral) {
  // slot is a reference into the member, so the context made here is kept and returned on later
  // calls.
  WebKitWebContext*& slot = ephemeral ? ephemeral_context_ : context_;
  if (!slot) slot = make(ephemeral);
  return slot;
}

WebKitWebContext* WebContexts::make(bool ephemeral) {
  WebKitWebsiteDataManager* data;
  if (ephemeral) {
    // An ephemeral data manager keeps no site data on disk; the persistent one stores data and
    // cache in webview folders under the app's data and cache directories.
    data = webkit_website_data_manager_new_ephemeral();
  } else {
    auto base = (paths_.app_data / "webview").string();
    auto cache = (paths_.app_cache / "webview").string();
    data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(),
                                           nullptr);
  }
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  // The context holds its own reference to the data manager, so this one is dropped at once.
  g_object_unref(data);
  // Requests for the app scheme are answered in this process from ctx.assets; self is this
  // WebContexts, whose ctx_ must outlive the context.
  webkit_web_context_register_uri_scheme(
      context, kAppScheme,
      [](WebKitURISchemeRequest* request, gpointer self) {
        const Context& ctx = static_cast<WebContexts*>(self)->ctx_;
        const char* path = webkit_uri_scheme_request_get_path(request);
        // A request without a path is served as the root.
        auto answer = serve_asset(*ctx.assets, path ? path : "/");
        if (!answer) {
          GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found");
          webkit_uri_scheme_request_finish_error(request, err);
          g_error_free(err);
          return;
        }
        gsize size = answer->body.size();
        // The body is copied so the stream owns its bytes, which g_free releases when the stream
        // is finalised; answer itself is gone once the callback returns.
        gpointer bytes = g_memdup2(answer->body.data(), size);
        GInputStream* stream = g_memory_input_stream_new_from_data(bytes, gssize(size), g_free);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(size));
        webkit_uri_scheme_response_set_status(response, guint(answer->status), nullptr);
        webkit_uri_scheme_response_set_content_type(response, answer->content_type.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_replace(headers, "Content-Type", answer->content_type.c_str());
        for (const auto& [k, v] : answer->headers) soup_message_headers_append(headers, k.c_str(), v.c_str());
        // The asset's own headers come first and the configured security headers follow; append
        // keeps both values when a name repeats.
        for (const auto& [k, v] : ctx.config.app.security.headers) soup_message_headers_append(headers, k.c_str(), v.c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
        webkit_uri_scheme_request_finish_with_response(request, response);
        // The request holds its own references by now, so the response and the stream are released
        // here.
        g_object_unref(response);
        g_object_unref(stream);
      },
      this, nullptr);
  // the page's web process modules (web_process/), beside the program
  std::error_code ec;
  // /proc/self/exe links to the running binary, so modules is a web-process folder beside it; when
  // either call fails, ec is set and no folder is registered.
  const auto modules = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "web-process";
  if (!ec && std::filesystem::is_directory(modules, ec))
    webkit_web_context_set_web_extensions_directory(context, modules.c_str());
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Marking the scheme secure and CORS-enabled lets its pages use secure-context APIs and receive
  // cross-origin requests that follow CORS.
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);

  // Only the setting is read here, and WebKit loads the file through GIO; a file that fails to
  // load gives just a warning, and that host gets no exception.
  if (const TrustedCertSetting trusted = trusted_cert_setting(); !trusted.file.empty()) {
    GError* err = nullptr;
    GTlsCertificate* cert = g_tls_certificate_new_from_file(trusted.file.c_str(), &err);
    if (cert) {
      // The certificate is accepted for the one host in QW_TRUSTED_CERT_HOST, which defaults to
      // localhost.
      webkit_web_context_allow_tls_certificate_for_host(context, cert, trusted.host.c_str());
      g_object_unref(cert);
    } else {
      g_warning("QW_TRUSTED_CERT: cannot read the certificate %s: %s (it is not trusted)", trusted.file.c_str(), err->message);
      g_error_free(err);
    }
  }
  // Automation is turned on only for the persistent context, never for an ephemeral one.
  if (automation_ && !ephemeral) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                       // The session reports the package's name and its major, minor and patch
                       // version to the automation client.
                       const PackageInfo& package = static_cast<WebContexts*>(self)->ctx_.package_info;
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, package.package_name.c_str());
                       const auto& v = package.version;
                       webkit_application_info_set_version(info, guint64(v.major), guint64(v.minor), guint64(v.patch));
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer me) -> WebKitWebView* {
                                          // Every view a session asks for is the main window's
                                          // view as main_view_ returns it, which may be null.
                                          return static_cast<WebKitWebView*>(static_cast<WebContexts*>(me)->main_view_());
                                        }),
                                        self);
                     }),
                     this);
  }
  return context;
}

}  // namespace desktop::detail
