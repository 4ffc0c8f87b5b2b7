// regclaim: registers the installed runtime as the active OpenXR runtime and ends; it takes no
// arguments.
#include "registration.hpp"

int main() { return vaxo::regclaim::RegisterActiveRuntime(); }
