/* A host written in C99 on the helpers of norv/helpers.h: it loads the three norv servers, binds
 * them to a counting host, creates one object of each class through the class factories, calls
 * them through their tables, releases everything, unloads each library once DllCanUnloadNow
 * allows it and checks that every block it handed out came back.
 *
 * Usage: c_host SKYFILL HINGE KETTLE (the paths of the three server libraries). Prints what the
 * servers answered; exits with 0 when every call answered as documented. */
#include <stdio.h>
#include <string.h>

/* The loader of norv/helpers.h uses <windows.h> on Windows: include it first. */
#ifdef _WIN32
#include <windows.h>
#endif

#include <norv/helpers.h>

static int failures = 0;

static void Expect(int condition, const char* what) {
  if (!condition) {
    printf("FAILED: %s\n", what);
    ++failures;
  }
}

/* ---- skyfill: two colours of the default sky ------------------------------------------------- */

static void PrintColour(const char* what, const norv_Colour* colour) {
  printf("skyfill %s: kind %ld red 0x%08lx green 0x%08lx blue 0x%08lx\n", what, (long)colour->kind,
         (unsigned long)(uint32_t)colour->red, (unsigned long)(uint32_t)colour->green,
         (unsigned long)(uint32_t)colour->blue);
}

static void UseSkyfill(const norv_Library* library) {
  norv_IGradientBackground* sky = norv_NewObject(
      library->getClassObject, &norv_CLSID_GradientBackground, &norv_IID_IGradientBackground, NULL);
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

static void UseHinge(const norv_Library* library) {
  norv_IJointLink* link =
      norv_NewObject(library->getClassObject, &norv_CLSID_JointLink, &norv_IID_IJointLink, NULL);
  norv_JointTransform transform;
  int i;
  Expect(link != NULL, "creating a JointLink");
  if (link == NULL) return;
  printf("hinge class code: %d\n", (int)norv_IJointLink_GetClassCode(link));
  /* a quarter turn about z, pitch 1.0 */
  norv_JointParametersOf(link)->value = norv_FixedFromDouble(0.25);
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

static void UseKettle(const norv_Library* library) {
  norv_IPatchModel* model =
      norv_NewObject(library->getClassObject, &norv_CLSID_TeapotModel, &norv_IID_IPatchModel, NULL);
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
  static void (*const uses[3])(const norv_Library*) = {UseSkyfill, UseHinge, UseKettle};
  /* Memory through malloc, every block counted; GetHostValue answers 0 and the fifteen slots no
   * server calls do nothing. */
  norv_CountingHost host;
  int i;
  if (argc != 4) {
    fprintf(stderr, "usage: c_host SKYFILL HINGE KETTLE\n");
    return 2;
  }
  norv_InitCountingHost(&host);
  for (i = 0; i < 3; ++i) {
    norv_Library library;
    const norv_Status loaded = norv_LoadLibrary(argv[i + 1], &library);
    if (loaded != NORV_S_OK) {
      printf("FAILED: cannot load %s (%s)\n", argv[i + 1], norv_StatusName(loaded));
      ++failures;
      continue;
    }
    Expect(norv_BindLibrary(&library, &host.services) == NORV_S_OK, "binding");
    uses[i](&library);
    /* Every object is released, so the library may go; otherwise it would stay loaded. */
    Expect(norv_UnloadLibrary(&library) == NORV_S_OK, "unloading once DllCanUnloadNow allows it");
  }
  printf("blocks outstanding: %ld, reports: %ld\n", host.counts.liveBlocks, host.counts.reports);
  Expect(host.counts.liveBlocks == 0 && host.counts.badFrees == 0, "every block returned once");
  Expect(host.counts.reports == 0, "no report");
  return failures == 0 ? 0 : 1;
}
