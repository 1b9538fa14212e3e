#include "cef/internal/engine_context.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

#include "cef/internal/browser_impl.h"
#include "cef/internal/cef_log.h"
#include "cef/internal/web_app_origin.h"
#include "cef/internal/web_process_sandbox.h"
#include "platform/cpu_time_alarms.h"
#include "platform/paths.h"
#include "platform/process_reader.h"
#include "platform/processes.h"

namespace cef_internal {
namespace {

std::unique_ptr<EngineContext> g_context;

constexpr double kDefaultMemoryCheckSeconds = 5;
// The fastest a page is taken to take memory, in a second of its process's processor time,
// which paces the memory watch. On the 8-core machine the project is measured on, one script
// that fills new memory as fast as it can (the stand-in's "/greedy" page) takes 1.3 to 2.4 GiB
// a second; twice that leaves room for faster hardware. Counted in processor time, a faster
// pace costs nothing while the pages rest.
constexpr uint64_t kFastestMemoryGrowth = uint64_t{4} << 30;  // bytes a second
// A server that takes longer than this to show its certificate has its pages loaded anyway
// (they then meet the certificate as before).
constexpr std::chrono::milliseconds kDefaultCertificateTimeout{10000};

// Memory a web process may take: at the limit it is ended. WebKit starts giving memory back
// at its own fractions of it before that.
struct MemorySettingsDeleter {
  void operator()(WebKitMemoryPressureSettings* settings) const { webkit_memory_pressure_settings_free(settings); }
};
using MemorySettingsPtr = std::unique_ptr<WebKitMemoryPressureSettings, MemorySettingsDeleter>;

MemorySettingsPtr WebProcessMemorySettings(const CefSettings& settings) {
  if (settings.web_process_memory_limit_mb <= 0) return nullptr;
  MemorySettingsPtr memory(webkit_memory_pressure_settings_new());
  webkit_memory_pressure_settings_set_memory_limit(memory.get(), static_cast<guint>(settings.web_process_memory_limit_mb));
  webkit_memory_pressure_settings_set_kill_threshold(memory.get(), 1.0);
  const double check = settings.web_process_memory_check_seconds > 0 ? settings.web_process_memory_check_seconds
                                                                      : kDefaultMemoryCheckSeconds;
  webkit_memory_pressure_settings_set_poll_interval(memory.get(), check);
  return memory;
}

// GIO and WebKit name an IPv6 host without the brackets of its address form.
std::string BareHost(const std::string& host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  EngineContext* context = EngineContext::Get();
  BrowserImpl* browser = context && view ? context->FindByView(view) : nullptr;
  if (browser) browser->TrackDownload(download);
}

// The site WebKit gives a page's process to: the registrable domain of an http(s)
// address's host (the host itself for an address or a name without one); nothing for
// other addresses.
std::optional<std::string> SiteOf(const std::string& url) {
  const std::optional<Origin> origin = OriginOf(url);
  if (!origin) return std::nullopt;
  GError* raw_error = nullptr;
  const char* base = soup_tld_get_base_domain(origin->host.c_str(), &raw_error);
  GErrorPtr error(raw_error);
  return std::string(base ? base : origin->host.c_str());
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

std::string DefaultExtensionsFolder() { return platform::ExecutableDirectory() + "cef/"; }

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
  MemorySettingsPtr memory = WebProcessMemorySettings(settings);
  context->web_context_.reset(WEBKIT_WEB_CONTEXT(g_object_new(
      WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", context->data_manager_.get(),
      "process-swap-on-cross-site-navigation-enabled", TRUE, "memory-pressure-settings", memory.get(), nullptr)));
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

  context->certificate_timeout_ = settings.certificate_probe_timeout_ms > 0
                                      ? std::chrono::milliseconds(settings.certificate_probe_timeout_ms)
                                      : kDefaultCertificateTimeout;
  context->processes_ = std::make_unique<WebProcesses>(platform::ProcessReader::System(), getpid());
  if (settings.web_process_memory_limit_mb > 0) {
    const uint64_t limit = static_cast<uint64_t>(settings.web_process_memory_limit_mb) << 20;
    std::unique_ptr<platform::CpuTimeAlarms> alarms =
        platform::CpuTimeAlarms::Create(WebProcessMemoryWatch::AlarmLine(limit, kFastestMemoryGrowth));
    context->memory_watch_ = std::make_unique<WebProcessMemoryWatch>(
        limit, kFastestMemoryGrowth,
        *context->processes_,
        [](const std::string& process, const char* why) {
          if (EngineContext* engine = EngineContext::Get()) engine->EndProcessForMemory(process, why);
        },
        std::move(alarms));
  }
  context->user_agent_ = settings.user_agent.ToString();
  context->locale_ = settings.locale.ToString();
  context->hardware_acceleration_off_ = command_line && command_line->HasSwitch("disable-gpu");
  CEF_LOG_INFO("engine started: WebKitGTK {}.{}.{}, extensions in {}; web process memory limit {}",
               webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version(), extensions,
               memory ? std::to_string(settings.web_process_memory_limit_mb) + " MiB" : std::string("none"));
  g_context = std::move(context);
  // The web application's first page is usually asked for soon.
  g_context->AskWebAppCertificate();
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

void EngineContext::RemoveBrowser(int id) {
  processes_->ShowsNone(id);
  browsers_.erase(id);
}

BrowserImpl* EngineContext::FindByView(WebKitWebView* view) const {
  for (const auto& entry : browsers_) {
    if (entry.second->view() == view) return entry.second.get();
  }
  return nullptr;
}

WebKitWebView* EngineContext::ViewToShareProcessWith() const {
  for (const auto& entry : browsers_) {
    const BrowserImpl& browser = *entry.second;
    if (browser.closed() || !browser.view() || browser.kind() == BrowserImpl::Kind::kDevTools) continue;
    // WebKit judges a new view's first page against the address of the view it is related
    // to: only a committed page of the web application keeps pages of other sites out.
    if (!browser.HasWebProcess() || !IsWebAppAddress(browser.load().committed_url())) continue;
    if (!browser.ProcessAnswers() || !webkit_web_view_get_is_web_process_responsive(browser.view())) continue;
    return browser.view();
  }
  return nullptr;
}

bool EngineContext::IsOnlyViewOfItsProcess(const BrowserImpl& browser) const {
  const std::string& process = browser.ProcessName();
  if (!browser.HasWebProcess() || process.empty()) return false;
  // WebKit keeps a page of a site in a process of that site: a view that shows or loads
  // another site is not in this process and is not going to it.
  const std::optional<std::string> site = SiteOf(browser.load().committed_url());
  auto may_be_of_this_site = [&site](const std::string& url) {
    const std::optional<std::string> other_site = SiteOf(url);
    return !site || !other_site || *other_site == *site;
  };
  for (const auto& entry : browsers_) {
    const BrowserImpl& other = *entry.second;
    if (&other == &browser || other.closed() || !other.view() || other.kind() == BrowserImpl::Kind::kDevTools) continue;
    // A view on its way to a page of this site may be going to this process.
    if (other.load().loading() && may_be_of_this_site(other.load().loading_url())) return false;
    // A view that shows no page loses nothing with it.
    if (!other.HasWebProcess()) continue;
    if (other.ProcessName() == process) return false;
    // One whose process has not named itself yet may be in it.
    if (other.ProcessName().empty() && may_be_of_this_site(other.load().committed_url())) return false;
  }
  return true;
}

bool EngineContext::ShowsPagesOf(pid_t pid) const { return processes_->ShowsPagesOf(pid); }

pid_t EngineContext::ProcessNamed(BrowserImpl& browser, const std::string& process, uint64_t started_ticks) {
  const pid_t pid = processes_->Shows(browser.GetIdentifier(), process, started_ticks,
                                      IsWebAppAddress(browser.load().committed_url()));
  if (pid && memory_watch_) memory_watch_->Watch(process);
  return pid;
}

void EngineContext::ShowsNoProcess(BrowserImpl& browser) { processes_->ShowsNone(browser.GetIdentifier()); }

void EngineContext::EndProcessForMemory(const std::string& process, const char* why) {
  std::vector<CefRefPtr<BrowserImpl>> views;
  for (int id : processes_->ViewsOf(process)) {
    auto it = browsers_.find(id);
    if (it != browsers_.end() && !it->second->closed() && it->second->HasWebProcess()) views.push_back(it->second);
  }
  if (views.empty()) {
    // A page WebKit keeps in its back/forward cache, or one being left: nobody sees it go.
    // Unless it is the page of a view that shows it again and has not heard from it yet (its
    // "pageshow"): that view says why its process ended.
    for (const auto& [id, browser] : browsers_) {
      if (!browser->closed() && browser->HasWebProcess() && browser->ProcessName().empty()) {
        browser->MarkProcessOverMemoryLimit(process);
      }
    }
    const pid_t pid = processes_->Get(process).pid;
    CEF_LOG_WARN("web process {} ({}) ended: {}; no view shows it", process, pid, why);
    platform::TerminateProcess(pid);
    return;
  }
  CEF_LOG_WARN("web process {} ended: {}", process, why);
  for (const auto& view : views) view->MarkProcessOverMemoryLimit(process);
  // Every view of the process hears of its end.
  views.front()->EndWebProcessOverLimit();
}

bool EngineContext::AcceptIfTrusted(GTlsCertificate* certificate, const std::string& host, std::string* why_not) {
  if (!extra_trust_ || !extra_trust_->Verifies(certificate, host, why_not)) return false;
  webkit_web_context_allow_tls_certificate_for_host(web_context_.get(), certificate, host.c_str());
  return true;
}

std::string EngineContext::ExtraTrustFile() const { return extra_trust_ ? extra_trust_->file() : std::string(); }

void EngineContext::EndCookieWrite() {
  if (cookie_writes_ > 0) --cookie_writes_;
  if (cookie_writes_ == 0 && !waiting_for_cookies_.empty()) {
    CEF_LOG_INFO("cookies written: {} page load(s) go on", waiting_for_cookies_.size());
  }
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
    // Said, so that a page that never loads tells what it waited for.
    CEF_LOG_INFO("a page load waits for {} cookie write(s)", cookie_writes_);
    waiting_for_cookies_.push_back(std::move(work));
  }
}

void EngineContext::RunWhenPageMayLoad(int browser_id, const std::string& url, std::function<void()> load) {
  WaitingLoad waiting{browser_id, std::nullopt, std::move(load)};
  if (IsWebAppAddress(url) && AskWebAppCertificate()) waiting.awaits = WebAppOrigin();
  // Behind a load of its browser that waits, a load waits its turn, so that each browser's
  // loads keep their order.
  const bool behind = std::any_of(waiting_for_certificate_.begin(), waiting_for_certificate_.end(),
                                  [browser_id](const WaitingLoad& earlier) { return earlier.browser_id == browser_id; });
  if (!waiting.awaits && !behind) {
    RunAfterCookieWrites(std::move(waiting.load));
    return;
  }
  CEF_LOG_INFO("a page load of browser {} waits {}", browser_id,
               waiting.awaits ? "for the web application's certificate" : "behind an earlier load of its own");
  waiting_for_certificate_.push_back(std::move(waiting));
}

bool EngineContext::AskWebAppCertificate() {
  std::optional<Origin> origin = WebAppOrigin();
  if (!extra_trust_ || !origin || origin->scheme != "https") return false;
  for (const OriginProbe& running : certificate_probes_) {
    if (running.origin == *origin) return true;
  }
  for (const Origin& asked : certificate_asked_) {
    if (asked == *origin) return false;
  }
  certificate_asked_.push_back(*origin);
  // Without it the engine would refuse the certificate, the page would be accepted after the
  // failure and loaded again: a second connection for every first page, and a first page
  // that a server slow to take the second one answers with an error.
  auto probe = std::make_unique<CertificateProbe>(
      BareHost(origin->host), origin->port, extra_trust_, certificate_timeout_,
      [this, asked = *origin](const CertificateProbe::Answer& answer) { OnWebAppCertificate(asked, answer); });
  certificate_probes_.push_back({*origin, std::move(probe)});
  return true;
}

void EngineContext::OnWebAppCertificate(const Origin& origin, const CertificateProbe::Answer& answer) {
  const std::string host = BareHost(origin.host);
  if (answer.vouched) {
    webkit_web_context_allow_tls_certificate_for_host(web_context_.get(), answer.vouched, host.c_str());
    CEF_LOG_INFO("certificate of {} accepted before its first page: it chains to {}", host, extra_trust_->file());
  } else if (!answer.seen) {
    // Not asked again: its pages meet the certificate themselves, as other servers' do.
    CEF_LOG_WARN("no certificate from {}:{} before its pages load: {}", host, origin.port, answer.why_not);
  } else {
    // The engine meets the certificate itself when the page loads, and that is logged.
    CEF_LOG_AT(spdlog::level::debug, "certificate of {}:{} not vouched for ahead: {}", host, origin.port,
               answer.why_not);
  }
  // The probe is done (what runs this call holds what it needs).
  certificate_probes_.erase(std::remove_if(certificate_probes_.begin(), certificate_probes_.end(),
                                           [&](const OriginProbe& running) { return running.origin == origin; }),
                            certificate_probes_.end());
  RunLoadsNoLongerWaiting();
}

void EngineContext::RunLoadsNoLongerWaiting() {
  std::vector<int> still_waiting;  // browsers with an earlier load that waits
  std::vector<std::function<void()>> ready;
  std::deque<WaitingLoad> waiting;
  for (WaitingLoad& entry : waiting_for_certificate_) {
    const bool behind =
        std::find(still_waiting.begin(), still_waiting.end(), entry.browser_id) != still_waiting.end();
    const bool unanswered =
        entry.awaits && std::any_of(certificate_probes_.begin(), certificate_probes_.end(),
                                    [&](const OriginProbe& running) { return running.origin == *entry.awaits; });
    if (behind || unanswered) {
      still_waiting.push_back(entry.browser_id);
      waiting.push_back(std::move(entry));
    } else {
      ready.push_back(std::move(entry.load));
    }
  }
  waiting_for_certificate_ = std::move(waiting);
  // A load may ask for more loads: they queue behind the rest.
  for (auto& load : ready) RunAfterCookieWrites(std::move(load));
}

}  // namespace cef_internal
