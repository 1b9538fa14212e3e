/*
 * Gives Simplified Chinese labels for the engine's context menu, either by stock action from one
 * table or by the item's English wording from another, after mnemonic underscores are dropped.
 * Both lookups return nothing unless the locale names Simplified Chinese, and nothing for an
 * action or wording missing from the tables, so the caller then keeps the engine's own label.
 */
#include "cef/internal/menu_labels.h"

#include <string>

namespace cef_internal {
namespace {

// One entry of the table keyed by stock action; the text is a string literal, so the returned
// pointer stays valid for the program's life.
struct Label {
  WebKitContextMenuAction action;
  const char* text;
};

// LocalizedMenuLabel searches this linearly and the first entry with a matching action wins, so a
// later duplicate would never be reached.
constexpr Label kSimplifiedChinese[] = {
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, "打开链接"},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW, "在新窗口中打开链接"},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, "下载链接的文件"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, "复制链接地址"},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, "在新窗口中打开图片"},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK, "保存图片"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD, "复制图片"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD, "复制图片地址"},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW, "在新窗口中打开框架"},
    {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, "后退"},
    {WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, "前进"},
    {WEBKIT_CONTEXT_MENU_ACTION_STOP, "停止"},
    {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, "重新加载"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY, "复制"},
    {WEBKIT_CONTEXT_MENU_ACTION_CUT, "剪切"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE, "粘贴"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, "粘贴为纯文本"},
    {WEBKIT_CONTEXT_MENU_ACTION_DELETE, "删除"},
    {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, "全选"},
    {WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS, "输入法"},
    {WEBKIT_CONTEXT_MENU_ACTION_UNICODE, "插入 Unicode 控制字符"},
    {WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, "插入表情符号"},
    {WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, "没有拼写建议"},
    {WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, "忽略拼写"},
    {WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, "记住拼写"},
    {WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR, "忽略语法"},
    {WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU, "字体"},
    {WEBKIT_CONTEXT_MENU_ACTION_BOLD, "粗体"},
    {WEBKIT_CONTEXT_MENU_ACTION_ITALIC, "斜体"},
    {WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE, "下划线"},
    {WEBKIT_CONTEXT_MENU_ACTION_OUTLINE, "轮廓"},
    {WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT, "检查元素"},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW, "在新窗口中打开视频"},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW, "在新窗口中打开音频"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD, "复制视频地址"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD, "复制音频地址"},
    {WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS, "显示控件"},
    {WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_LOOP, "循环播放"},
    {WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN, "全屏"},
    {WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY, "播放"},
    {WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE, "暂停"},
    {WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE, "静音"},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK, "下载视频"},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK, "下载音频"},
};

// One entry keyed by exact English wording; several wordings may share one text, as the two
// spellings of the highlight-link item do.
struct WordedLabel {
  const char* english;  // without mnemonic underscores
  const char* text;
};

// The engine's items without a stock action, and the entries of the input methods' and
// the Unicode control characters' submenus.
constexpr WordedLabel kSimplifiedChineseByWording[] = {
    {"Copy Link with Highlight", "复制高亮链接"},
    {"Copy Link to Highlight", "复制高亮链接"},
    {"Paste As Plain Text", "粘贴为纯文本"},
    {"Paste as Plain Text", "粘贴为纯文本"},
    {"Open Link", "打开链接"},
    {"Open Link in New Window", "在新窗口中打开链接"},
    {"Download Linked File", "下载链接的文件"},
    {"Copy Link", "复制链接地址"},
    {"Copy Link Address", "复制链接地址"},
    {"Open Image in New Window", "在新窗口中打开图片"},
    {"Save Image As", "保存图片"},
    {"Copy Image", "复制图片"},
    {"Copy Image Address", "复制图片地址"},
    {"Insert Emoji", "插入表情符号"},
    {"Input Methods", "输入法"},
    {"Insert Unicode Control Character", "插入 Unicode 控制字符"},
    {"Spelling and Grammar", "拼写和语法"},
    {"Show Spelling and Grammar", "显示拼写和语法"},
    {"Hide Spelling and Grammar", "隐藏拼写和语法"},
    {"Check Document Now", "立即检查文档"},
    {"Check Spelling While Typing", "键入时检查拼写"},
    {"Check Grammar With Spelling", "检查拼写时检查语法"},
    {"Inspect Element", "检查元素"},
    {"Show Media Stats", "显示媒体统计"},
    {"Playback Rate", "播放速度"},
    {"Enter Picture in Picture", "进入画中画"},
    {"Exit Picture in Picture", "退出画中画"},
    {"Show Controls", "显示控件"},
    {"Hide Controls", "隐藏控件"},
    {"Loop", "循环播放"},
    {"Writing Direction", "书写方向"},
    {"Selection Direction", "选区方向"},
    {"Default", "默认"},
    {"Left to Right", "从左到右"},
    {"Right to Left", "从右到左"},
    {"Simple", "简单"},
    {"X Input Method", "X 输入法"},
    {"None", "无"},
    {"System", "系统"},
    {"LRM Left-to-right mark", "LRM 从左到右标记"},
    {"RLM Right-to-left mark", "RLM 从右到左标记"},
    {"LRE Left-to-right embedding", "LRE 从左到右嵌入"},
    {"RLE Right-to-left embedding", "RLE 从右到左嵌入"},
    {"LRO Left-to-right override", "LRO 从左到右覆盖"},
    {"RLO Right-to-left override", "RLO 从右到左覆盖"},
    {"PDF Pop directional formatting", "PDF 弹出方向格式"},
    {"ZWS Zero width space", "ZWS 零宽空格"},
    {"ZWJ Zero width joiner", "ZWJ 零宽连接符"},
    {"ZWNJ Zero width non-joiner", "ZWNJ 零宽非连接符"},
};

// Matches the whole locale without regard to ASCII case, so "ZH-cn" and "zh_CN" pass, while
// "zh-TW", "zh-Hans" and a locale with a suffix such as "zh_CN.UTF-8" do not; null is no match.
bool IsSimplifiedChinese(const char* locale) {
  return locale && (g_ascii_strcasecmp(locale, "zh-CN") == 0 || g_ascii_strcasecmp(locale, "zh_CN") == 0 ||
                    g_ascii_strcasecmp(locale, "zh") == 0);
}

}  // namespace

const char* LocalizedMenuLabel(WebKitContextMenuAction action, const char* locale) {
  // Other locales get no table lookup at all, so a null return means either another locale or an
  // unlisted action.
  if (!IsSimplifiedChinese(locale)) return nullptr;
  for (const Label& label : kSimplifiedChinese) {
    if (label.action == action) return label.text;
  }
  return nullptr;
}

// Returns an empty string, never null, when there is nothing to give, so callers test for empty.
std::string LocalizedEngineLabel(const std::string& english, const char* locale) {
  if (!IsSimplifiedChinese(locale)) return std::string();
  std::string plain;
  // Drops every underscore, mnemonic or not: "_Copy Link" becomes "Copy Link", the form the table
  // uses as its key.
  for (char c : english) {
    if (c != '_') plain += c;
  }
  // The comparison is exact and case-sensitive, which is why both capitalisations of "Paste as
  // Plain Text" are listed.
  for (const WordedLabel& label : kSimplifiedChineseByWording) {
    if (plain == label.english) return label.text;
  }
  // An input method's entry may name its system: "System (IBus)".
  const std::string::size_type bracket = plain.find(" (");
  // Only a wording that holds " (" and ends in ")" is split, at the first " ("; an empty wording
  // stops at the find, so back() is never called on it.
  if (bracket == std::string::npos || plain.back() != ')') return std::string();
  // The head holds no " (", so the recursive call only looks it up in the table; an unknown head
  // gives nothing for the whole item.
  const std::string head = LocalizedEngineLabel(plain.substr(0, bracket), locale);
  if (head.empty()) return std::string();
  // E.g. "System (IBus)": bracket is 6, the head "System" gives "系统", the inner part is substr(8,
  // 13 - 6 - 3 = 4), which is "IBus", and the result is "系统（IBus）" with full-width brackets.
  return head + "（" + plain.substr(bracket + 2, plain.size() - bracket - 3) + "）";
}

// Lets a caller learn up front whether either lookup can answer at all for this locale.
bool LocalizesMenus(const char* locale) { return IsSimplifiedChinese(locale); }

}  // namespace cef_internal
