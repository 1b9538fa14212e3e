#pragma once
// Which pages may call the program's native functions: only the main frame of a page
// whose origin (scheme, host, port) is the web application's. The origin is taken
// from the browser itself (the address of the committed page), never from what the
// web process reports. Other callers get an error answer and a log line.

#include "cef/cef_string.h"

// Sets the web application's address (any address of it: only its origin counts).
// Until it is set, or when it is not an http(s) address, no page may call.
void CefSetPageBridgeOrigin(const CefString& url);
