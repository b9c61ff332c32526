/* A host written in C99: it loads the three norv servers, binds a host services table of its
 * own, creates one object of each class through the class factories, calls them through their
 * tables, releases everything and checks that every block it handed out came back.
 *
 * Usage: c_host SKYFILL HINGE KETTLE (the paths of the three server libraries). Prints what the
 * servers answered; exits with 0 when every call answered as documented. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <norv/helpers.h>

#if NORV_WINDOWS
#include <windows.h>
#else
#include <dlfcn.h>
#endif

/* ---- The host: allocation through malloc, counting blocks ---------------------------------- */

typedef struct Host {
  norv_IHostServices services; /* first, so that the server's pointer is the host's */
  long liveBlocks;
  long reports;
} Host;

static Host* HostOf(norv_IHostServices* self) { return (Host*)(void*)self; }

static void NORV_CALL ReportError(norv_IHostServices* self, int32_t code, uint32_t detail) {
  printf("report: code %ld detail %lu\n", (long)code, (unsigned long)detail);
  ++HostOf(self)->reports;
}
/* malloc's blocks are aligned for any type, more than the pointer alignment a server needs. */
static void* NORV_CALL Allocate(norv_IHostServices* self, uint32_t size) {
  void* block = malloc(size != 0 ? size : 1);
  if (block != NULL) ++HostOf(self)->liveBlocks;
  return block;
}
static void NORV_CALL Free(norv_IHostServices* self, void* block) {
  free(block);
  --HostOf(self)->liveBlocks;
}

/* ---- Loading a server ------------------------------------------------------------------------ */

typedef struct Server {
  void* handle;
  norv_DllCanUnloadNowFunction canUnloadNow;
  norv_DllGetClassObjectFunction getClassObject;
  norv_DllInitNorvComFunction initNorvCom;
} Server;

#if NORV_WINDOWS
typedef FARPROC Symbol;
static void* Open(const char* path) { return (void*)LoadLibraryA(path); }
static Symbol Find(void* handle, const char* name) { return GetProcAddress((HMODULE)handle, name); }
static void Unload(Server* server) { FreeLibrary((HMODULE)server->handle); }
#else
typedef void* Symbol;
static void* Open(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static Symbol Find(void* handle, const char* name) { return dlsym(handle, name); }
static void Unload(Server* server) { dlclose(server->handle); }
#endif

static int Load(const char* path, Server* server) {
  Symbol entries[3];
  server->handle = Open(path);
  if (server->handle == NULL) return 0;
  entries[0] = Find(server->handle, NORV_DLL_CAN_UNLOAD_NOW_NAME);
  entries[1] = Find(server->handle, NORV_DLL_GET_CLASS_OBJECT_NAME);
  entries[2] = Find(server->handle, NORV_DLL_INIT_NORV_COM_NAME);
  if (entries[0] == NULL || entries[1] == NULL || entries[2] == NULL) {
    Unload(server);
    return 0;
  }
  NORV_ENTRY_FROM_SYMBOL(server->canUnloadNow, entries[0]);
  NORV_ENTRY_FROM_SYMBOL(server->getClassObject, entries[1]);
  NORV_ENTRY_FROM_SYMBOL(server->initNorvCom, entries[2]);
  return 1;
}

static int failures = 0;

static void Expect(int condition, const char* what) {
  if (!condition) {
    printf("FAILED: %s\n", what);
    ++failures;
  }
}

/* One object of `classId` as `iid`, or null. */
static void* Create(const Server* server, const norv_Guid* classId, const norv_Guid* iid) {
  void* object = NULL;
  norv_CreateObject(server->getClassObject, classId, iid, &object);
  return object;
}

/* ---- skyfill: two colours of the default sky ------------------------------------------------- */

static void PrintColour(const char* what, const norv_Colour* colour) {
  printf("skyfill %s: kind %ld red 0x%08lx green 0x%08lx blue 0x%08lx\n", what, (long)colour->kind,
         (unsigned long)(uint32_t)colour->red, (unsigned long)(uint32_t)colour->green,
         (unsigned long)(uint32_t)colour->blue);
}

static void UseSkyfill(const Server* server) {
  norv_IGradientBackground* sky =
      Create(server, &norv_CLSID_GradientBackground, &norv_IID_IGradientBackground);
  const norv_Point3 down = {0, 0, -NORV_FIXED_ONE};
  const norv_Point3 up = {0, 0, NORV_FIXED_ONE};
  norv_Colour colour;
  Expect(sky != NULL, "creating a GradientBackground");
  if (sky == NULL) return;
  printf("skyfill class code: %d\n", (int)norv_IGradientBackground_GetClassCode(sky));
  memset(&colour, 0, sizeof colour);
  Expect(norv_IGradientBackground_EvaluateColour(sky, &down, &colour) == NORV_S_OK,
         "EvaluateColour down");
  PrintColour("below the horizon", &colour);
  memset(&colour, 0, sizeof colour);
  Expect(norv_IGradientBackground_EvaluateColour(sky, &up, &colour) == NORV_S_OK,
         "EvaluateColour up");
  PrintColour("straight up", &colour);
  Expect(norv_IGradientBackground_Release(sky) == 0, "releasing the GradientBackground");
}

/* ---- hinge: the transform a quarter turn along its parameter block ----------------------------
 */

static void UseHinge(const Server* server) {
  norv_IJointLink* link = Create(server, &norv_CLSID_JointLink, &norv_IID_IJointLink);
  norv_JointParameters* parameters;
  norv_JointTransform transform;
  int i;
  Expect(link != NULL, "creating a JointLink");
  if (link == NULL) return;
  printf("hinge class code: %d\n", (int)norv_IJointLink_GetClassCode(link));
  parameters = norv_IJointLink_GetParameterBlock(link);
  parameters->value = norv_FixedFromDouble(0.25); /* a quarter turn about z, pitch 1.0 */
  Expect(norv_IJointLink_ParametersChanged(link) == NORV_S_OK, "ParametersChanged");
  Expect(norv_IJointLink_GetTransform(link, &transform) == NORV_S_OK, "GetTransform");
  printf("hinge transform:");
  for (i = 0; i < 9; ++i) printf(" %ld", (long)transform.matrix[i]);
  printf(" | %ld %ld %ld\n", (long)transform.translation.x, (long)transform.translation.y,
         (long)transform.translation.z);
  Expect(norv_IJointLink_Release(link) == 0, "releasing the JointLink");
}

/* ---- kettle: the teapot walk, with a context pointer as the user value ----------------------- */

typedef struct Walk {
  int patches;
  norv_Point3 firstPoint;
} Walk;

static void NORV_CALL CountPatch(const norv_PatchPoints* patch, norv_PatchUserValue user) {
  Walk* walk = (Walk*)(void*)user;
  if (walk->patches == 0) walk->firstPoint = patch->points[0];
  ++walk->patches;
}

static void UseKettle(const Server* server) {
  norv_IPatchModel* model = Create(server, &norv_CLSID_TeapotModel, &norv_IID_IPatchModel);
  Walk walk;
  Expect(model != NULL, "creating a TeapotModel");
  if (model == NULL) return;
  printf("kettle class code: %d\n", (int)norv_IPatchModel_GetClassCode(model));
  memset(&walk, 0, sizeof walk);
  Expect(norv_IPatchModel_ForEachPatch(model, CountPatch, (norv_PatchUserValue)(uintptr_t)&walk) ==
             NORV_S_OK,
         "ForEachPatch");
  printf("kettle patches: %d, first point 0x%08lx 0x%08lx 0x%08lx\n", walk.patches,
         (unsigned long)(uint32_t)walk.firstPoint.x, (unsigned long)(uint32_t)walk.firstPoint.y,
         (unsigned long)(uint32_t)walk.firstPoint.z);
  Expect(norv_IPatchModel_Release(model) == 0, "releasing the TeapotModel");
}

int main(int argc, char** argv) {
  static void (*const uses[3])(const Server*) = {UseSkyfill, UseHinge, UseKettle};
  norv_IHostServicesTable table;
  Host host;
  int i;
  if (argc != 4) {
    fprintf(stderr, "usage: c_host SKYFILL HINGE KETTLE\n");
    return 2;
  }
  /* What this host does itself; GetHostValue answers 0 and the fifteen slots no server calls do
   * nothing, as the fill leaves them. */
  norv_FillHostServicesTable(&table);
  table.ReportError = ReportError;
  table.Allocate = Allocate;
  table.Free = Free;
  host.services.table = &table;
  host.liveBlocks = 0;
  host.reports = 0;
  for (i = 0; i < 3; ++i) {
    Server server;
    if (!Load(argv[i + 1], &server)) {
      printf("FAILED: cannot load %s\n", argv[i + 1]);
      ++failures;
      continue;
    }
    Expect(server.initNorvCom(&host.services) == NORV_S_OK, "binding");
    uses[i](&server);
    Expect(server.canUnloadNow() == NORV_S_OK, "DllCanUnloadNow at the end");
    server.initNorvCom(NULL);
    Unload(&server);
  }
  printf("blocks outstanding: %ld, reports: %ld\n", host.liveBlocks, host.reports);
  Expect(host.liveBlocks == 0, "every block returned");
  Expect(host.reports == 0, "no report");
  return failures == 0 ? 0 : 1;
}
