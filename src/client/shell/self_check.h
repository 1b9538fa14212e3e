#pragma once

// The client's check mode ("kelvora --self-check", novasel::kSelfCheckArgument): the
// updater starts a new client this way from the unpacked package before anything of the
// installation is replaced. It loads what a start loads — the program's own libraries,
// libquorlin.so among them (the dynamic loader, before main), then the browser module
// beside the program and with it the engine's libraries — and exits 0, or 1 with the
// reason on standard error. It opens no window, touches no network, reads and writes no
// settings and writes no file.
bool IsSelfCheckRun(int argc, char** argv);
int RunSelfCheck();
