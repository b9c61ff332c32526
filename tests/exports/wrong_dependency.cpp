// A DLL of our own: any library importing it would have to ship it along.
__declspec(dllexport) int WrongDependency() { return 0; }
