#include "kit/ui/gtk/gtk_painter.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "kit/base/kit_log.h"
#include "kit/base/string_util.h"
#include "kit/ui/global_manager.h"
#include "platform/glib_ptr.h"
#include "kit/ui/keyboard_focus.h"
#include "kit/ui/label.h"
#include "kit/ui/list_box.h"
#include "kit/ui/option.h"
#include "kit/ui/progress.h"
#include "kit/ui/rich_edit.h"
#include "kit/ui/window.h"

namespace ui {
namespace {

constexpr UiColor kAccentColor = 0xFF2F80ED;  // drawn check boxes, the focus mark

void SetColor(cairo_t* cr, UiColor c, double alpha = 1.0) {
  cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                        ((c >> 24) & 0xFF) / 255.0 * alpha);
}

void RoundedRect(cairo_t* cr, const UiRect& r, int radius, double inset = 0) {
  const double x = r.left + inset, y = r.top + inset, w = r.Width() - 2 * inset, h = r.Height() - 2 * inset;
  const double rad = std::min<double>(radius, std::min(w, h) / 2);
  if (rad <= 0) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - rad, y + rad, rad, -G_PI / 2, 0);
  cairo_arc(cr, x + w - rad, y + h - rad, rad, 0, G_PI / 2);
  cairo_arc(cr, x + rad, y + h - rad, rad, G_PI / 2, G_PI);
  cairo_arc(cr, x + rad, y + rad, rad, G_PI, 3 * G_PI / 2);
  cairo_close_path(cr);
}

void Fill(cairo_t* cr, const UiRect& r, int radius, UiColor c, double alpha = 1.0) {
  if (!c || r.Width() <= 0 || r.Height() <= 0) return;
  RoundedRect(cr, r, radius);
  SetColor(cr, c, alpha);
  cairo_fill(cr);
}

GdkPixbuf* LoadImage(const std::wstring& name, const std::string& folder) {
  static std::map<std::string, GObjectPtr<GdkPixbuf>> cache;
  const std::string path = GlobalManager::ResolvePath(nbase::UTF16ToUTF8(name), folder);
  auto it = cache.find(path);
  if (it != cache.end()) return it->second.get();
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (!pixbuf) {
    KIT_LOG_WARN("kit: image {} cannot be loaded: {}", path, error ? error->message : "");
    if (error) g_error_free(error);
  }
  return cache.emplace(path, GObjectPtr<GdkPixbuf>(pixbuf)).first->second.get();
}

void DrawImage(cairo_t* cr, const std::wstring& name, const std::string& folder, const UiRect& r, double alpha = 1.0) {
  if (name.empty() || r.Width() <= 0 || r.Height() <= 0) return;
  GdkPixbuf* pixbuf = LoadImage(name, folder);
  if (!pixbuf) return;
  const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
  cairo_save(cr);
  cairo_translate(cr, r.left, r.top);
  cairo_scale(cr, static_cast<double>(r.Width()) / w, static_cast<double>(r.Height()) / h);
  gdk_cairo_set_source_pixbuf(cr, pixbuf, 0, 0);
  cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
}

PangoFontDescription* MakeFont(const FontInfo& font) {
  PangoFontDescription* desc = pango_font_description_new();
  const std::string family = nbase::UTF16ToUTF8(font.family);
  pango_font_description_set_family(desc, family.empty() ? "WenQuanYi Micro Hei,sans-serif" : family.c_str());
  pango_font_description_set_absolute_size(desc, font.size * PANGO_SCALE);
  if (font.bold) pango_font_description_set_weight(desc, PANGO_WEIGHT_BOLD);
  if (font.italic) pango_font_description_set_style(desc, PANGO_STYLE_ITALIC);
  return desc;
}

void SetUpLayout(PangoLayout* layout, const std::wstring& text, const FontInfo& font, int max_width, bool wrap) {
  const std::string utf8 = nbase::UTF16ToUTF8(text);
  pango_layout_set_text(layout, utf8.c_str(), -1);
  PangoFontDescription* desc = MakeFont(font);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  if (font.underline) {
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  }
  if (max_width > 0) {
    pango_layout_set_width(layout, max_width * PANGO_SCALE);
    if (wrap) {
      pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    } else {
      pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    }
  }
}

// Laying out a long text (a server's message can be megabytes) is slow, and a window
// redraws often: the last few long layouts are kept.
constexpr size_t kLongText = 4096;

PangoContext* SharedContext() {
  static GObjectPtr<PangoContext> context(pango_font_map_create_context(pango_cairo_font_map_get_default()));
  return context.get();
}

// A long text is laid out in pieces of a few thousand characters, stacked: one layout
// cannot be taller than about two million pixels, and only the pieces in sight are drawn.
constexpr size_t kPieceLength = 8192;

struct LongText {
  std::wstring text;
  std::wstring family;
  int size = 0, width = 0;
  bool bold = false;
  std::vector<GObjectPtr<PangoLayout>> pieces;
  std::vector<int> tops;  // of each piece, from the text's top
  int width_used = 0, height = 0;
};

const LongText& LayOutLongText(const std::wstring& text, const FontInfo& font, int width) {
  static std::vector<std::unique_ptr<LongText>> cache;
  for (const auto& c : cache) {
    if (c->width == width && c->size == font.size && c->bold == font.bold && c->family == font.family &&
        c->text == text) {
      return *c;
    }
  }
  auto laid = std::make_unique<LongText>();
  laid->text = text;
  laid->family = font.family;
  laid->size = font.size;
  laid->bold = font.bold;
  laid->width = width;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = std::min(text.size(), at + kPieceLength);
    // End a piece after a line break or a blank when one is near, so lines wrap as in
    // one layout.
    if (end < text.size()) {
      const size_t cut = text.find_last_of(L"\n ", end);
      if (cut != std::wstring::npos && cut > at + kPieceLength / 2) end = cut + 1;
    }
    GObjectPtr<PangoLayout> piece(pango_layout_new(SharedContext()));
    SetUpLayout(piece.get(), text.substr(at, end - at), font, width, true);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(piece.get(), &w, &h);
    laid->tops.push_back(laid->height);
    laid->height += h;
    laid->width_used = std::max(laid->width_used, w);
    laid->pieces.push_back(std::move(piece));
    at = end;
  }
  if (cache.size() >= 4) cache.erase(cache.begin());
  cache.push_back(std::move(laid));
  return *cache.back();
}

// Draws the lines of the pieces that fall into the visible area.
void ShowLongText(cairo_t* cr, const LongText& laid, int x, int y) {
  double clip_top = 0, clip_bottom = 0, ignored = 0;
  cairo_clip_extents(cr, &ignored, &clip_top, &ignored, &clip_bottom);
  for (size_t i = 0; i < laid.pieces.size(); ++i) {
    const int piece_top = y + laid.tops[i];
    const int piece_bottom = i + 1 < laid.tops.size() ? y + laid.tops[i + 1] : y + laid.height;
    if (piece_bottom < clip_top) continue;
    if (piece_top > clip_bottom) break;
    PangoLayoutIter* iter = pango_layout_get_iter(laid.pieces[i].get());
    do {
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(iter, nullptr, &logical);
      const double top = piece_top + logical.y / static_cast<double>(PANGO_SCALE);
      const double bottom = top + logical.height / static_cast<double>(PANGO_SCALE);
      if (bottom < clip_top) continue;
      if (top > clip_bottom) break;
      cairo_move_to(cr, x + logical.x / static_cast<double>(PANGO_SCALE),
                    piece_top + pango_layout_iter_get_baseline(iter) / static_cast<double>(PANGO_SCALE));
      pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(iter));
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
  }
}

UiRect TextArea(const Label* label, const UiRect& box) {
  const UiRect& pad = label->GetTextPadding();
  return UiRect{box.left + pad.left, box.top + pad.top, box.right - pad.right, box.bottom - pad.bottom};
}

// A text shorter than kLongText laid out in its area `r` as it is drawn; `top` is told
// where its first line goes.
GObjectPtr<PangoLayout> LayOutShortText(cairo_t* cr, const Label* label, const UiRect& r, int* top) {
  const bool wrap = !label->IsSingleLine();
  GObjectPtr<PangoLayout> layout(pango_cairo_create_layout(cr));
  SetUpLayout(layout.get(), label->GetText(), GlobalManager::GetFont(label->GetFont()), r.Width(), wrap);
  if (wrap) {
    // Wrapped text that needs more lines than the label has ends its last line with "…"
    // instead of being cut through the middle of a line.
    pango_layout_set_height(layout.get(), r.Height() * PANGO_SCALE);
    pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
  }
  const unsigned align = label->GetTextAlign();
  pango_layout_set_alignment(layout.get(), (align & kAlignRight)    ? PANGO_ALIGN_RIGHT
                                           : (align & kAlignCenter) ? PANGO_ALIGN_CENTER
                                                                    : PANGO_ALIGN_LEFT);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout.get(), &w, &h);
  *top = r.top;
  if (align & kAlignVCenter) *top = r.top + (r.Height() - h) / 2;
  if (align & kAlignBottom) *top = r.bottom - h;
  return layout;
}

void DrawText(cairo_t* cr, Label* label, const UiRect& box, UiColor color) {
  if (label->GetText().empty() || !color) return;
  const UiRect r = TextArea(label, box);
  if (r.Width() <= 0 || r.Height() <= 0) return;
  if (!label->IsSingleLine() && label->GetText().size() >= kLongText) {
    const LongText& laid = LayOutLongText(label->GetText(), GlobalManager::GetFont(label->GetFont()), r.Width());
    cairo_save(cr);
    cairo_rectangle(cr, r.left, r.top, r.Width(), r.Height());
    cairo_clip(cr);
    SetColor(cr, color);
    if (laid.height > r.Height()) {
      // Taller than the label: its first piece alone fills it, ending with "…".
      GObjectPtr<PangoLayout> head(pango_layout_copy(laid.pieces.front().get()));
      pango_layout_set_height(head.get(), r.Height() * PANGO_SCALE);
      pango_layout_set_ellipsize(head.get(), PANGO_ELLIPSIZE_END);
      cairo_move_to(cr, r.left, r.top);
      pango_cairo_show_layout(cr, head.get());
    } else {
      ShowLongText(cr, laid, r.left, r.top);
    }
    cairo_restore(cr);
    return;
  }
  int y = 0;
  GObjectPtr<PangoLayout> layout = LayOutShortText(cr, label, r, &y);
  cairo_save(cr);
  cairo_rectangle(cr, r.left, r.top, r.Width(), r.Height());
  cairo_clip(cr);
  SetColor(cr, color);
  cairo_move_to(cr, r.left, y);
  pango_cairo_show_layout(cr, layout.get());
  cairo_restore(cr);
}

// A check box without images of its own gets a drawn box at its left, its text after it.
bool IsDrawnCheckBox(const CheckBox* check) {
  return check && check->GetSelectedImage(ControlState::kNormal).empty() &&
         check->GetStateImage(ControlState::kNormal).empty();
}

UiRect DrawnCheckSquare(const UiRect& r) {
  const int size = std::min(ScaleLength(14), r.Height());
  return UiRect{r.left, r.top + (r.Height() - size) / 2, r.left + size, r.top + (r.Height() + size) / 2};
}

// Where a control's text goes: a drawn check box keeps its left part for the box.
UiRect TextBox(const Control* c) {
  UiRect box = c->GetPos();
  if (IsDrawnCheckBox(dynamic_cast<const CheckBox*>(c))) box.left += DrawnCheckSquare(box).Width() + ScaleLength(6);
  return box;
}

void PaintControl(cairo_t* cr, Control* c) {
  if (!c->IsVisible()) return;
  const UiRect r = c->GetPos();
  if (r.Width() <= 0 || r.Height() <= 0) return;
  const int round = c->GetBorderRound();
  const ControlState state = c->IsEffectivelyEnabled() ? c->GetState() : ControlState::kDisabled;
  auto* option = dynamic_cast<Option*>(c);
  auto* check = dynamic_cast<CheckBox*>(c);
  const bool selected = option && option->IsSelected();

  Fill(cr, r, round, c->GetBkColor());
  DrawImage(cr, c->GetBkImage(), c->GetSkinFolder(), r);
  // State look: the normal colour/image always, the state's on top (hot with its opacity).
  Fill(cr, r, round, c->GetStateColor(ControlState::kNormal));
  DrawImage(cr, c->GetStateImage(ControlState::kNormal), c->GetSkinFolder(), r);
  if (state != ControlState::kNormal) {
    const double alpha = state == ControlState::kHot ? c->GetHotAlpha() / 255.0 : 1.0;
    Fill(cr, r, round, c->GetStateColor(state), alpha);
    DrawImage(cr, c->GetStateImage(state), c->GetSkinFolder(), r, alpha);
  }
  if (selected && !check) {
    Fill(cr, r, round, option->GetSelectedColor());
    DrawImage(cr, option->GetSelectedImage(state), option->GetSkinFolder(), r);
  }
  if (auto* row = dynamic_cast<ListContainerElement*>(c); row && row->IsSelected()) {
    Fill(cr, r, round, row->GetSelectedColor() ? row->GetSelectedColor() : 0xFFE8F0FE);
  }
  if (auto* progress = dynamic_cast<Progress*>(c)) {
    if (!c->GetBkColor()) Fill(cr, r, round, 0xFFE4E7EB);
    UiRect done = r;
    if (progress->IsHorizontal()) {
      done.right = r.left + static_cast<int>(r.Width() * progress->GetFraction());
    } else {
      done.top = r.bottom - static_cast<int>(r.Height() * progress->GetFraction());
    }
    if (progress->GetProgressImage().empty()) {
      Fill(cr, done, round, progress->GetProgressColor());
    } else {
      DrawImage(cr, progress->GetProgressImage(), progress->GetSkinFolder(), done);
    }
  }
  if (IsDrawnCheckBox(check)) {
    const UiRect box = DrawnCheckSquare(r);
    const int size = box.Width();
    Fill(cr, box, ScaleLength(2), selected ? kAccentColor : 0xFFFFFFFF);
    RoundedRect(cr, box, ScaleLength(2), 0.5);
    SetColor(cr, selected ? kAccentColor : 0xFF9AA3AE);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    if (selected) {
      SetColor(cr, 0xFFFFFFFF);
      cairo_set_line_width(cr, std::max(1.5, size / 8.0));
      cairo_move_to(cr, box.left + size * 0.22, box.top + size * 0.52);
      cairo_line_to(cr, box.left + size * 0.42, box.top + size * 0.72);
      cairo_line_to(cr, box.left + size * 0.78, box.top + size * 0.30);
      cairo_stroke(cr);
    }
  } else if (check) {
    DrawImage(cr, selected ? check->GetSelectedImage(state) : check->GetStateImage(state), check->GetSkinFolder(),
              r);
  }
  if (auto* label = dynamic_cast<Label*>(c); label && !dynamic_cast<RichEdit*>(c)) {
    UiColor color = label->GetStateTextColor(state);
    if (selected && option->GetSelectedTextColor()) color = option->GetSelectedTextColor();
    DrawText(cr, label, TextBox(c), color);
  }
  if (c->GetBorderSize() > 0 && c->GetBorderColor()) {
    RoundedRect(cr, r, round, c->GetBorderSize() / 2.0);
    SetColor(cr, c->GetBorderColor());
    cairo_set_line_width(cr, c->GetBorderSize());
    cairo_stroke(cr);
  }
  if (auto* box = dynamic_cast<Box*>(c)) {
    cairo_save(cr);
    cairo_rectangle(cr, r.left, r.top, r.Width(), r.Height());
    cairo_clip(cr);
    for (size_t i = 0; i < box->GetCount(); ++i) {
      Control* child = box->GetItemAt(i);
      // Rows scrolled out of sight cost nothing.
      if (child->GetPos().bottom < r.top || child->GetPos().top > r.bottom) continue;
      PaintControl(cr, child);
    }
    cairo_restore(cr);
    if (box->GetScrollRange() > 0) {
      // The thumb: where the shown part lies in the whole, and how much of it shows.
      const double whole = r.Height() + box->GetScrollRange();
      const int thumb = std::max(16, static_cast<int>(r.Height() * r.Height() / whole));
      const int top = r.top + static_cast<int>((r.Height() - thumb) * box->GetScrollPos() /
                                              static_cast<double>(box->GetScrollRange()));
      const int right = r.right - box->GetPadding().right;
      RoundedRect(cr, UiRect{right - kScrollBarWidth + 1, top + 2, right - 1, top + thumb - 2}, 2, 0);
      cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
      cairo_fill(cr);
    }
  }
}

// A control that shows a look of its own (a filled button, a tab header, a menu row), not
// only its text or a drawn check box.
bool HasOwnLook(const Control* c) {
  if (c->GetBkColor() || !c->GetBkImage().empty()) return true;
  if (c->GetBorderSize() > 0 && c->GetBorderColor()) return true;
  for (ControlState state : {ControlState::kNormal, ControlState::kHot, ControlState::kPushed}) {
    if (c->GetStateColor(state) || !c->GetStateImage(state).empty()) return true;
  }
  auto* option = dynamic_cast<const Option*>(c);
  if (option && (option->GetSelectedColor() || !option->GetSelectedImage(ControlState::kNormal).empty())) {
    return true;
  }
  return dynamic_cast<const CheckBox*>(c) && !IsDrawnCheckBox(dynamic_cast<const CheckBox*>(c));
}

UiRect Union(const UiRect& a, const UiRect& b) {
  if (a.IsEmpty()) return b;
  if (b.IsEmpty()) return a;
  return UiRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// What a focus mark goes round: a control with a look of its own as a whole; a bare text
// (a link) or a drawn check box where it shows, so the mark stays close to what it marks.
UiRect MarkedArea(cairo_t* cr, Control* c) {
  const UiRect& r = c->GetPos();
  if (HasOwnLook(c)) return r;
  UiRect area;
  auto* check = dynamic_cast<CheckBox*>(c);
  if (IsDrawnCheckBox(check)) area = DrawnCheckSquare(r);
  auto* label = dynamic_cast<Label*>(c);
  if (label && !label->GetText().empty() && label->GetText().size() < kLongText) {
    const UiRect text_area = TextArea(label, TextBox(c));
    if (!text_area.IsEmpty()) {
      int top = 0;
      GObjectPtr<PangoLayout> layout = LayOutShortText(cr, label, text_area, &top);
      PangoRectangle ink, logical;
      pango_layout_get_pixel_extents(layout.get(), &ink, &logical);
      const UiRect shown{text_area.left + logical.x, top + logical.y, text_area.left + logical.x + logical.width,
                         top + logical.y + logical.height};
      // Only what the text area lets show.
      area = Union(area, UiRect{std::max(shown.left, text_area.left), std::max(shown.top, text_area.top),
                                std::min(shown.right, text_area.right), std::min(shown.bottom, text_area.bottom)});
    }
  }
  return area.IsEmpty() ? r : area;
}

// Where the keyboard is: a field shows it whenever it has the focus (its caret alone is
// easy to miss), another control once the keyboard moved the focus to it. A field's mark
// is its frame; another control's mark goes round it with a gap, so it never cuts into
// its text, but stays inside the window (a menu row fills its window's width). An accent
// line with a white one within, so it shows on white and on a button of the accent
// colour alike.
void PaintFocusMark(cairo_t* cr, Window& window) {
  Control* focused = window.GetFocusControl();
  if (!focused || !window.HasFocus() || !IsTabStop(focused)) return;
  const bool field = dynamic_cast<RichEdit*>(focused) != nullptr;
  if (!field && !window.IsFocusFromKeyboard()) return;
  const int line = std::max(2, ScaleLength(2));
  UiRect ring = focused->GetPos();
  int round = focused->GetBorderRound();
  if (!field) {
    const int gap = ScaleLength(3);
    const UiRect area = MarkedArea(cr, focused);
    // Its corners follow what it goes round: the control's own, or slight ones round a text.
    round = (area == focused->GetPos() ? focused->GetBorderRound() : ScaleLength(2)) + gap;
    const UiRect inside = window.GetRoot() ? window.GetRoot()->GetPos() : ring;
    ring = UiRect{std::max(area.left - gap - line, inside.left), std::max(area.top - gap - line, inside.top),
                  std::min(area.right + gap + line, inside.right), std::min(area.bottom + gap + line, inside.bottom)};
  }
  RoundedRect(cr, ring, round, line / 2.0);
  SetColor(cr, kAccentColor);
  cairo_set_line_width(cr, line);
  cairo_stroke(cr);
  RoundedRect(cr, ring, round, line + 0.5);
  SetColor(cr, 0xFFFFFFFF);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

}  // namespace

void PaintWindow(cairo_t* cr, Window& window) {
  window.EnsureLayout();
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  if (window.GetRoot()) PaintControl(cr, window.GetRoot());
  PaintFocusMark(cr, window);
}

UiSize MeasureTextWithPango(const std::wstring& text, const FontInfo& font, int max_width) {
  if (text.size() >= kLongText && max_width > 0) {
    const LongText& laid = LayOutLongText(text, font, max_width);
    return UiSize{laid.width_used, laid.height};
  }
  GObjectPtr<PangoLayout> layout(pango_layout_new(SharedContext()));
  SetUpLayout(layout.get(), text.empty() ? L" " : text, font, max_width, true);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout.get(), &w, &h);
  return UiSize{text.empty() ? 0 : w, h};
}

}  // namespace ui
