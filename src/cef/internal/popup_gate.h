#pragma once
// Which new windows a page may open. A frame of the web application opens what it asks
// for. A frame of any other site, also one inside a page of the web application, opens
// one window per click or key press of the user in its view, and only while the engine
// counts the request as the user's; everything else is refused, and the refusals of one
// page make one log line. One per browser, made and used on the engine's UI thread only
// (checked).

#include <string>

#include "cef/internal/thread_check.h"

namespace cef_internal {

class PopupGate {
 public:
  struct Decision {
    bool open = false;
    bool log_refusal = false;  // the page's first refusal
  };

  // The engine does not say which frame asks for a window. The request carries the
  // frame's address as its referrer (`referrer`, empty when the frame's referrer policy
  // sends none): a frame of the web application names its origin there, and no frame
  // can name an origin other than its own. Without one, the request is the main frame's
  // (`page_url`) unless the page holds a frame of another origin, which may be the one
  // that asks: it is then taken as another site's.
  static bool AskedByWebApp(const std::string& referrer, const std::string& page_url,
                            bool page_has_frame_of_another_origin);
  // True when a sub-frame document at `url` may be of another origin than its page at
  // `page_url`: an http(s) address of another origin, or an address of its own kind
  // (data:, blob:, ...). An empty document (about:blank, about:srcdoc) takes the origin of
  // the frame that made it.
  static bool IsFrameOfAnotherOrigin(const std::string& url, const std::string& page_url);

  // The user pressed a mouse button or a key in the view.
  void UserInput();
  // The view shows a new document: earlier input was meant for the old one.
  void PageChanged();
  // A request of the page now shown; `web_app` when a frame of the web application asks
  // (AskedByWebApp), `user_gesture` is the engine's judgement of it.
  Decision Decide(bool web_app, bool user_gesture);

 private:
  ThreadChecker thread_checker_;
  bool gesture_ = false;
  bool refusal_logged_ = false;
};

}  // namespace cef_internal
