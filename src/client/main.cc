/*
 * A self-check run skips process setup; otherwise the client is set up and run.
 */
#include "client/shell/kelvora_app.h"
#include "client/shell/process_setup.h"
#include "client/shell/self_check.h"

int main(int argc, char** argv) {
  if (IsSelfCheckRun(argc, argv)) return RunSelfCheck();
  SetUpClientProcess();
  return RunKelvora();
}
