#include "client/shell/kelvora_app.h"

int main() { return RunKelvora(); }
