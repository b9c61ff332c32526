// A shared library that loads but exports none of a server's entry points.
extern "C" __attribute__((visibility("default"))) int NorvNotAServer() { return 0; }
