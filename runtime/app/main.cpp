#include "app/startup.h"

int main(int argc, char** argv) { return ks::kestrel_main(argc, argv); }
