// The program: the shell on the real desktop backend (wired once the backend exists).
int main() { return 0; }
