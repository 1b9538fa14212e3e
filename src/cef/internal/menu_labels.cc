#include "cef/internal/menu_labels.h"

namespace cef_internal {
namespace {

struct Label {
  WebKitContextMenuAction action;
  const char* text;
};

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

bool IsSimplifiedChinese(const char* locale) {
  return locale && (g_ascii_strcasecmp(locale, "zh-CN") == 0 || g_ascii_strcasecmp(locale, "zh_CN") == 0 ||
                    g_ascii_strcasecmp(locale, "zh") == 0);
}

}  // namespace

const char* LocalizedMenuLabel(WebKitContextMenuAction action, const char* locale) {
  if (!IsSimplifiedChinese(locale)) return nullptr;
  for (const Label& label : kSimplifiedChinese) {
    if (label.action == action) return label.text;
  }
  return nullptr;
}

}  // namespace cef_internal
