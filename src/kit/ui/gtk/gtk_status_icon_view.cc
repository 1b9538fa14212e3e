// GtkStatusIcon is deprecated in GTK 3 but is the one GTK way to the XEmbed tray that
// desktops with a tray host (and trayer under Xvfb) offer; without a host it stays
// unembedded and the program goes on without a visible icon.
#include "kit/ui/gtk/gtk_status_icon_view.h"

#include <gtk/gtk.h>

#include "kit/base/kit_log.h"
#include "kit/base/string_util.h"
#include "platform/glib_ptr.h"
#include "kit/ui/status_icon.h"

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace ui {
namespace {

constexpr int kDefaultIconSize = 24;

class GtkStatusIconView : public StatusIconView {
 public:
  explicit GtkStatusIconView(StatusIcon& icon) : icon_(icon), alive_(icon.GetWeakFlag()) {}
  ~GtkStatusIconView() override {
    if (status_) {
      g_signal_handlers_disconnect_by_data(status_.get(), this);
      gtk_status_icon_set_visible(status_.get(), FALSE);
    }
  }

  bool Create() override {
    status_.reset(gtk_status_icon_new());
    if (!status_) return false;
    gtk_status_icon_set_has_tooltip(status_.get(), TRUE);
    g_signal_connect(status_.get(), "activate", G_CALLBACK(OnActivate), this);
    g_signal_connect(status_.get(), "popup-menu", G_CALLBACK(OnPopupMenu), this);
    g_signal_connect(status_.get(), "query-tooltip", G_CALLBACK(OnQueryTooltip), this);
    ShowPicture();
    return true;
  }

  bool SetImage(const std::string& path) override {
    if (path.empty()) {
      picture_.reset();
      ShowPicture();
      return true;
    }
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
    if (!pixbuf) {
      KIT_LOG_WARN("kit: tray icon picture {} cannot be loaded: {}", path, error ? error->message : "");
      if (error) g_error_free(error);
      return false;
    }
    picture_.reset(pixbuf);
    blank_picture_.reset();
    ShowPicture();
    return true;
  }

  void SetBlank(bool blank) override {
    blank_ = blank;
    ShowPicture();
  }

  void SetTooltip(const std::wstring& text) override {
    tooltip_ = nbase::UTF16ToUTF8(text);
  }

  void SetVisible(bool visible) override {
    if (status_) gtk_status_icon_set_visible(status_.get(), visible);
  }

  bool IsEmbedded() override { return status_ && gtk_status_icon_is_embedded(status_.get()); }

  UiRect GetGeometry() override {
    GdkRectangle area{};
    if (!status_ || !gtk_status_icon_get_geometry(status_.get(), nullptr, &area, nullptr)) return UiRect{};
    return UiRect{area.x, area.y, area.x + area.width, area.y + area.height};
  }

 private:
  // The blank picture is a transparent one of the picture's size, so the tray keeps the
  // icon's place while it flashes.
  void ShowPicture() {
    if (!status_) return;
    if (!blank_ && picture_) {
      gtk_status_icon_set_from_pixbuf(status_.get(), picture_.get());
      return;
    }
    if (!blank_picture_) {
      const int w = picture_ ? gdk_pixbuf_get_width(picture_.get()) : kDefaultIconSize;
      const int h = picture_ ? gdk_pixbuf_get_height(picture_.get()) : kDefaultIconSize;
      blank_picture_.reset(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h));
      gdk_pixbuf_fill(blank_picture_.get(), 0);
    }
    gtk_status_icon_set_from_pixbuf(status_.get(), blank_picture_.get());
  }

  static void OnActivate(GtkStatusIcon*, gpointer data) {
    auto* self = static_cast<GtkStatusIconView*>(data);
    if (!self->alive_.expired()) self->icon_.OnMouse(WM_LBUTTONDOWN);
  }

  static void OnPopupMenu(GtkStatusIcon*, guint, guint, gpointer data) {
    auto* self = static_cast<GtkStatusIconView*>(data);
    if (!self->alive_.expired()) self->icon_.OnMouse(WM_RBUTTONUP);
  }

  // The tray reports the pointer resting on the icon only through the tooltip query.
  static gboolean OnQueryTooltip(GtkStatusIcon*, gint, gint, gboolean, GtkTooltip* tooltip, gpointer data) {
    auto* self = static_cast<GtkStatusIconView*>(data);
    if (!self->alive_.expired()) self->icon_.OnMouse(WM_MOUSEMOVE);
    if (self->tooltip_.empty()) return FALSE;
    gtk_tooltip_set_text(tooltip, self->tooltip_.c_str());
    return TRUE;
  }

  StatusIcon& icon_;
  std::weak_ptr<nbase::WeakFlag> alive_;
  GObjectPtr<GtkStatusIcon> status_;
  GObjectPtr<GdkPixbuf> picture_;
  GObjectPtr<GdkPixbuf> blank_picture_;
  bool blank_ = false;
  std::string tooltip_;
};

}  // namespace

std::unique_ptr<StatusIconView> CreateGtkStatusIconView(StatusIcon& icon) {
  return std::make_unique<GtkStatusIconView>(icon);
}

}  // namespace ui

G_GNUC_END_IGNORE_DEPRECATIONS
