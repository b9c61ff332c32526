/* The start of a console program that links the platform's universal C runtime directly, as the
 * vendor's startup code does before it calls main: the runtime splits the command line (without
 * expanding wildcards), main runs, and exit flushes the streams and ends the process with main's
 * answer. */
int main(int argc, char** argv);

int __cdecl _configure_narrow_argv(int mode);
int* __cdecl __p___argc(void);
char*** __cdecl __p___argv(void);
void __cdecl exit(int code);

enum { kArgumentsUnexpanded = 1 };

void __cdecl mainCRTStartup(void) {
  _configure_narrow_argv(kArgumentsUnexpanded);
  exit(main(*__p___argc(), *__p___argv()));
}
