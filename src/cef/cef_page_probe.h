#pragma once
// Whether the engine can show a page at all: a small page of the layer's own, loaded in a
// view that is never shown, answers through the page object of the web-process extension
// (a call, its answer, and a call back with what the answer held). It proves what the
// engine's start cannot: that a web process starts, loads the extension and runs a page.
// The probe's view belongs to no browser: its messages reach no client and open no native
// function, and its page is trusted with nothing else. Made and used on the engine's UI
// thread only.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>

class CefPageProbe {
 public:
  struct Limits {
    // The time the web processes had without an answer (the wall clock less the time their
    // main thread waited for a processor, cef/internal/process_run_clock.h): a machine
    // whose every core is busy is no reason to give up.
    std::chrono::milliseconds run{20000};
    // The wall clock after which the probe fails whatever they had.
    std::chrono::milliseconds latest{120000};
  };
  // `answered` false: `why` says what failed.
  using Done = std::function<void(bool answered, const std::string& why)>;

  // Starts the probe; null when the engine does not run (`done` never runs then). `done`
  // runs once, on the UI thread, after the probe's view is gone; it is the probe's last
  // act, so it may destroy the probe.
  static std::unique_ptr<CefPageProbe> Start(Done done, const Limits& limits);
  static std::unique_ptr<CefPageProbe> Start(Done done) { return Start(std::move(done), Limits()); }

  // A probe still under way is torn down; `done` does not run.
  virtual ~CefPageProbe() = default;
  CefPageProbe(const CefPageProbe&) = delete;
  CefPageProbe& operator=(const CefPageProbe&) = delete;

 protected:
  CefPageProbe() = default;
};
