/*
 * Answers a web context's requests for a custom scheme from an asset lookup. Each request is
 * checked for its host first, and only then is its path looked up; a foreign host and an unknown
 * path get the same 404. Registration gives the context its own copy of the lookup, which lives
 * until the context drops the handler.
 */
#include "asset_scheme.h"

#include <string_view>

namespace veldane::platform::gtk {
namespace {

constexpr std::string_view kAssetHost = "localhost";

void respond(WebKitURISchemeRequest* request, int status, const char* reason, const std::string& content_type,
             std::string bytes) {
    auto* owned = new std::string(std::move(bytes));
    // The GBytes takes over the heap string and deletes it with its last reference, so the body
    // can be read after this function returns without copying the bytes again.
    GBytes* body = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                              [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    webkit_uri_scheme_response_set_status(response, status, reason);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    // Only this function's own references are dropped here; the response keeps the stream, and the
    // stream the bytes, while they are still in use.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
}

bool addressed_to_asset_host(WebKitURISchemeRequest* request) {
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return false;
    const char* host = g_uri_get_host(uri);
    // Compared before the unref below, because host points into uri's memory. An address without a
    // host counts as foreign.
    const bool ours = host && kAssetHost == host;
    g_uri_unref(uri);
    return ours;
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto& assets = *static_cast<const AssetLookup*>(data);
    std::optional<Asset> asset;
    if (addressed_to_asset_host(request)) asset = assets(webkit_uri_scheme_request_get_path(request));
    if (!asset) {
        respond(request, 404, "Not Found", "text/plain; charset=utf-8", "Not found.");
        return;
    }
    respond(request, 200, "OK", asset->content_type, std::move(asset->bytes));
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const std::string& scheme, const AssetLookup& assets) {
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, new AssetLookup(assets),
                                           [](gpointer data) { delete static_cast<AssetLookup*>(data); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace veldane::platform::gtk
