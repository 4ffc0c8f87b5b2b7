#include "server/server_main.hpp"

int main(int argc, char** argv) { return vaxo::zorq::trackd::ServerMain(argc, argv); }
