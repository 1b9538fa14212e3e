#pragma once

// The client's check mode ("kelvora --self-check", novasel::kSelfCheckArgument): the
// updater starts a new client this way from the unpacked package before anything of the
// installation is replaced. It loads, every symbol bound at once (RTLD_NOW), what a start
// and the engine's web processes load: the program's own libraries, libquorlin.so among
// them (the dynamic loader, before main), then the browser module beside the program
// (with the engine's libraries), then every other shared object beside the program and
// in its engine folder ("cef/": the web-process extension and its libraries). It names
// each file it loaded on standard output and exits 0, or 1 with the first that failed
// and why on standard error. It starts no engine, opens no window, touches no network,
// reads and writes no settings and writes no file.
bool IsSelfCheckRun(int argc, char** argv);
int RunSelfCheck();
