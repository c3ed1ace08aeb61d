// The randomizer program: reads config.yaml and preferences.yaml from the working folder.
#include "app/randomizer.h"

int main() { return randomizerMain(); }
