#include "cli/lumiva_ies.h"

int main(int argc, char** argv) { return lumiva::runLumivaIes(argc, argv); }
