#pragma once

// What the client's process settles first, while it is the only thread: the descriptors
// it inherited stay with it, and the session bus is found or known to be absent
// (platform/session_bus.h), so no thread can later start one while another starts a
// child process. Logs what it decided. Main thread, before anything else of the client.
void SetUpClientProcess();
