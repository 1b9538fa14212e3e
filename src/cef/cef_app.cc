/*
 * Starts and stops the engine inside this process. GTK is opened on the calling thread, and the
 * application object fills a fresh command line and scheme registrar. The engine context then
 * starts, and OnContextInitialized is posted to the UI queue.
 */
#include "cef/cef_app.h"

#include <gtk/gtk.h>

#include "cef/cef_task.h"
#include "cef/internal/cef_log.h"
#include "cef/internal/engine_context.h"
#include "cef/internal/engine_state.h"

int CefExecuteProcess(const CefMainArgs&, CefRefPtr<CefApp>, void*) { return -1; }

void CefEnableHighDPISupport() {}

bool CefInitialize(const CefMainArgs& args, const CefSettings& settings,
                   CefRefPtr<CefApp> application, void*) {
  // A start while the engine already runs is refused, so the context starts once per run.
  if (cef_internal::EngineRunning()) return false;
  int argc = args.argc;
  char** argv = args.argv;
  // With no arguments, GTK gets null pointers rather than an empty argv.
  if (!gtk_init_check(argc > 0 ? &argc : nullptr, argc > 0 ? &argv : nullptr)) {
    CEF_LOG_ERROR("engine not started: GTK cannot open a display");
    return false;
  }
  cef_internal::OpenLogFile(settings.log_file.ToString());

  CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
  if (application) {
    application->OnBeforeCommandLineProcessing(CefString(), command_line);
    CefSchemeRegistrar registrar;
    application->OnRegisterCustomSchemes(&registrar);
  }
  if (!cef_internal::EngineContext::Start(settings, command_line)) return false;
  cef_internal::MarkEngineStarted(settings.ui_task_runner);

  if (application) {
    if (CefRefPtr<CefBrowserProcessHandler> handler = application->GetBrowserProcessHandler()) {
      // Posted rather than called, so the handler runs from the UI queue after CefInitialize has
      // returned.
      CefPostTask(TID_UI, CefCreateClosureTask([handler] { handler->OnContextInitialized(); }));
    }
  }
  return true;
}

void CefShutdown() {
  if (!cef_internal::EngineRunning()) return;
  // Marked stopped before the context stops, so a second CefShutdown returns early.
  cef_internal::MarkEngineStopped();
  cef_internal::EngineContext::Stop();
  CEF_LOG_INFO("engine stopped");
}
