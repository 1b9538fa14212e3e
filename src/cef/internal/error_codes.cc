/*
 * Maps a GError from a WebKit load to an engine error code, first by its domain and then, for the
 * WebKit network, WebKit policy and GIO domains, by its code; unknown domains and codes fall back
 * to ERR_FAILED, except in the policy domain.
 */
#include "cef/internal/error_codes.h"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

namespace cef_internal {
namespace {

cef_errorcode_t NetworkError(int code) {
  switch (code) {
    case WEBKIT_NETWORK_ERROR_CANCELLED: return ERR_ABORTED;
    case WEBKIT_NETWORK_ERROR_TRANSPORT: return ERR_CONNECTION_FAILED;
    case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL: return ERR_UNKNOWN_URL_SCHEME;
    case WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST: return ERR_FILE_NOT_FOUND;
    default: return ERR_FAILED;
  }
}

// Every policy refusal ends the load rather than failing it, so unknown codes here give
// ERR_ABORTED, not ERR_FAILED.
cef_errorcode_t PolicyError(int code) {
  switch (code) {
    case WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE: return ERR_ABORTED;
    case WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT: return ERR_UNSAFE_PORT;
    case WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI: return ERR_DISALLOWED_URL_SCHEME;
    default: return ERR_ABORTED;
  }
}

cef_errorcode_t IoError(int code) {
  switch (code) {
    case G_IO_ERROR_CANCELLED: return ERR_ABORTED;
    case G_IO_ERROR_CONNECTION_REFUSED: return ERR_CONNECTION_REFUSED;
    case G_IO_ERROR_TIMED_OUT: return ERR_TIMED_OUT;
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_NETWORK_UNREACHABLE: return ERR_ADDRESS_UNREACHABLE;
    case G_IO_ERROR_CONNECTION_CLOSED: return ERR_CONNECTION_CLOSED;  // also a broken pipe
    case G_IO_ERROR_NOT_FOUND: return ERR_FILE_NOT_FOUND;
    case G_IO_ERROR_PERMISSION_DENIED: return ERR_ACCESS_DENIED;
    default: return ERR_FAILED;
  }
}

}  // namespace

cef_errorcode_t ErrorCodeFor(const GError* error) {
  // A null error still counts as a failure, not as success.
  if (!error) return ERR_FAILED;
  if (error->domain == WEBKIT_NETWORK_ERROR) return NetworkError(error->code);
  if (error->domain == WEBKIT_POLICY_ERROR) return PolicyError(error->code);
  // A plug-in or media document taking over the load ends the page load.
  if (error->domain == WEBKIT_PLUGIN_ERROR) return ERR_ABORTED;
  if (error->domain == G_IO_ERROR) return IoError(error->code);
  // Every resolver error counts as a name that did not resolve, whatever its code, and every TLS
  // error counts as an invalid certificate.
  if (error->domain == G_RESOLVER_ERROR) return ERR_NAME_NOT_RESOLVED;
  if (error->domain == G_TLS_ERROR) return ERR_CERT_INVALID;
  return ERR_FAILED;
}

// Only the two cancel codes count. A policy refusal or a plug-in takeover also maps to ERR_ABORTED
// in ErrorCodeFor, but neither is a cancellation here, and a null error is none.
bool IsCancellation(const GError* error) {
  return error && ((error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) ||
                   g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED));
}

}  // namespace cef_internal
