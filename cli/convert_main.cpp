#include "cli/lumiva_convert.h"

int main(int argc, char** argv) { return lumiva::runLumivaConvert(argc, argv); }
