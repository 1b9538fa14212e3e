#pragma once
// Which new windows a page may open. The web application's own pages open what they ask
// for. A page of any other site opens one window per click or key press of the user in its
// view, and only while the engine counts the request as the user's; everything else is
// refused, and the refusals of one page make one log line. Engine UI thread only, one per
// browser.

namespace cef_internal {

class PopupGate {
 public:
  struct Decision {
    bool open = false;
    bool log_refusal = false;  // the page's first refusal
  };

  // The user pressed a mouse button or a key in the view.
  void UserInput() { gesture_ = true; }
  // The view shows a new document: earlier input was meant for the old one.
  void PageChanged() {
    gesture_ = false;
    refusal_logged_ = false;
  }
  // A request of the page now shown; `user_gesture` is the engine's judgement of it.
  Decision Decide(bool web_app_page, bool user_gesture);

 private:
  bool gesture_ = false;
  bool refusal_logged_ = false;
};

}  // namespace cef_internal
