// The randomizer program: reads config.yaml and preferences.yaml from the working folder.
int main() { return 0; }
