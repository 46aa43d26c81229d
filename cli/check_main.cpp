#include "cli/lumiva_check.h"

int main(int argc, char** argv) { return lumiva::runLumivaCheck(argc, argv); }
