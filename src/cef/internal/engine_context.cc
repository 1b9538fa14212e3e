#include "cef/internal/engine_context.h"

#include <gtk/gtk.h>

#include "cef/internal/browser_impl.h"
#include "cef/internal/cef_log.h"
#include "cef/internal/web_process_sandbox.h"

namespace cef_internal {
namespace {

std::unique_ptr<EngineContext> g_context;

void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  EngineContext* context = EngineContext::Get();
  BrowserImpl* browser = context && view ? context->FindByView(view) : nullptr;
  if (browser) browser->TrackDownload(download);
}

std::vector<std::string> SplitLanguages(const std::string& list) {
  std::vector<std::string> languages;
  GStrvPtr parts(g_strsplit(list.c_str(), ",", -1));
  for (gchar** part = parts.get(); *part; ++part) {
    GCharPtr trimmed(g_strstrip(g_strdup(*part)));
    if (*trimmed) languages.emplace_back(trimmed.get());
  }
  return languages;
}

}  // namespace

std::string DefaultExtensionsFolder() {
  GCharPtr exe(g_file_read_link("/proc/self/exe", nullptr));
  if (!exe) return "cef/";
  GCharPtr folder(g_path_get_dirname(exe.get()));
  return std::string(folder.get()) + "/cef/";
}

EngineContext* EngineContext::Get() { return g_context.get(); }

bool EngineContext::Start(const CefSettings& settings, CefRefPtr<CefCommandLine> command_line) {
  std::unique_ptr<EngineContext> context(new EngineContext());
  const std::string cache = settings.cache_path.ToString();
  if (!cache.empty()) {
    g_mkdir_with_parents(cache.c_str(), 0700);
    context->data_manager_.reset(webkit_website_data_manager_new(
        "base-data-directory", cache.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  } else {
    context->data_manager_.reset(webkit_website_data_manager_new_ephemeral());
  }
  context->web_context_.reset(
      webkit_web_context_new_with_website_data_manager(context->data_manager_.get()));
  WebKitWebContext* web = context->web_context_.get();

  std::string extensions = settings.resources_dir_path.ToString();
  if (extensions.empty()) extensions = DefaultExtensionsFolder();
  webkit_web_context_set_web_extensions_directory(web, extensions.c_str());
  // The engine's own sandbox switch (no_sandbox) is the Windows engine's; WebKit's
  // bubblewrap sandbox goes on wherever bubblewrap works. The extension module is the one
  // file the web processes load from the installation.
  GCharPtr extensions_path(g_canonicalize_filename(extensions.c_str(), nullptr));
  ConfigureWebProcessSandbox(web, ProbeBubblewrap(), {extensions_path.get()});

  std::vector<std::string> languages = SplitLanguages(settings.accept_language_list.ToString());
  if (languages.empty() && !settings.locale.empty()) languages.push_back(settings.locale.ToString());
  if (!languages.empty()) {
    std::vector<const char*> list;
    for (const auto& language : languages) list.push_back(language.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(web, list.data());
  }
  webkit_web_context_set_cache_model(web, WEBKIT_CACHE_MODEL_WEB_BROWSER);
  g_signal_connect(web, "download-started", G_CALLBACK(OnDownloadStarted), nullptr);

  const std::string ca_file = settings.ca_file_path.ToString();
  if (!ca_file.empty()) context->extra_trust_ = ExtraTrustAnchor::Load(ca_file);

  context->user_agent_ = settings.user_agent.ToString();
  context->locale_ = settings.locale.ToString();
  context->hardware_acceleration_off_ = command_line && command_line->HasSwitch("disable-gpu");
  CEF_LOG_INFO("engine started: WebKitGTK {}.{}.{}, extensions in {}", webkit_get_major_version(),
               webkit_get_minor_version(), webkit_get_micro_version(), extensions);
  g_context = std::move(context);
  return true;
}

void EngineContext::Stop() {
  if (!g_context) return;
  // Browsers still open are torn down without notifications: nobody listens any more.
  auto browsers = g_context->browsers_;
  for (auto& entry : browsers) entry.second->Abandon();
  g_context->browsers_.clear();
  g_context.reset();
}

EngineContext::~EngineContext() {
  if (web_context_) {
    g_signal_handlers_disconnect_by_func(web_context_.get(), reinterpret_cast<gpointer>(OnDownloadStarted), nullptr);
  }
}

WebKitSettings* EngineContext::NewViewSettings() const {
  WebKitSettings* settings = webkit_settings_new();
  if (!user_agent_.empty()) webkit_settings_set_user_agent(settings, user_agent_.c_str());
  if (hardware_acceleration_off_) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  return settings;
}

void EngineContext::AddBrowser(CefRefPtr<BrowserImpl> browser) {
  browsers_[browser->GetIdentifier()] = browser;
}

void EngineContext::RemoveBrowser(int id) { browsers_.erase(id); }

BrowserImpl* EngineContext::FindByView(WebKitWebView* view) const {
  for (const auto& entry : browsers_) {
    if (entry.second->view() == view) return entry.second.get();
  }
  return nullptr;
}

WebKitWebView* EngineContext::ViewToShareProcessWith() const {
  for (const auto& entry : browsers_) {
    const BrowserImpl& browser = *entry.second;
    if (!browser.closed() && browser.view() && browser.kind() != BrowserImpl::Kind::kDevTools) return browser.view();
  }
  return nullptr;
}

bool EngineContext::AcceptIfTrusted(GTlsCertificate* certificate, const std::string& host, std::string* why_not) {
  if (!extra_trust_ || !extra_trust_->Verifies(certificate, host, why_not)) return false;
  webkit_web_context_allow_tls_certificate_for_host(web_context_.get(), certificate, host.c_str());
  return true;
}

std::string EngineContext::ExtraTrustFile() const { return extra_trust_ ? extra_trust_->file() : std::string(); }

void EngineContext::EndCookieWrite() {
  if (cookie_writes_ > 0) --cookie_writes_;
  while (cookie_writes_ == 0 && !waiting_for_cookies_.empty()) {
    auto work = std::move(waiting_for_cookies_.front());
    waiting_for_cookies_.pop_front();
    work();
  }
}

void EngineContext::RunAfterCookieWrites(std::function<void()> work) {
  if (cookie_writes_ == 0) {
    work();
  } else {
    waiting_for_cookies_.push_back(std::move(work));
  }
}

}  // namespace cef_internal
