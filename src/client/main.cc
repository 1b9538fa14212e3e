#include "client/kelvora_app.h"

int main() { return RunKelvora(); }
