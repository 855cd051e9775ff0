// A process that does nothing: the start-up cost that an empty compile is measured against.
int main() {
    return 0;
}
