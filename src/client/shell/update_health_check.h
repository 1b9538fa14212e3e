#pragma once
// The health check of an installed update, which its new client passes itself: the
// updater (or a later start) only reads the outcome from the installation's journal.

#include <string>

// UI thread, at the start, before the first window: when an installed update's health
// check waits for this client, starts the check on a road of its own and returns true. It
// is the UI loop's first task, ahead of whatever a window asks for (an automatic login
// included), and needs no window: the browser module is loaded and its engine started,
// then a web process runs a page of the engine's own (BrowserModule::CheckPagesShow). Once
// it answered, that is recorded in the journal (an updater watching this start sees it),
// and the check is passed once this client has stayed up a while after it
// (novasel::kNewClientStayUp) or ends normally before (ConfirmUpdateAtNormalExit): one
// that ends otherwise in its first seconds is undone by whoever looks next. A failure
// undoes the update instead of leaving a client that cannot show a page: with no updater
// at work (none holds its name) this process puts the old installation back and starts
// its client in its place; otherwise it ends with code 1 and the updater watching it
// undoes the update. False, with nothing started, when no check is pending: the browser
// side then loads as the windows need it.
bool StartUpdateHealthCheck(const std::string& directory);

// True once this start failed the health check: the client ends with code 1.
bool UpdateHealthCheckFailed();

// Main thread, after the UI loop, when the client ends normally: a client the user ended
// after its page answered came up, so its update's check is passed now.
void ConfirmUpdateAtNormalExit();
