// placeholder until the connection exists
int main() { return 0; }
