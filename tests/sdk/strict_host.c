/* A C host's translation unit compiled with the strictest warnings a host may use (the build adds
 * them): every SDK header, and every helper and name that expands to a constant, used once. */
/* The loader of norv/helpers.h needs <windows.h> first on Windows. */
#ifdef _WIN32
#include <windows.h>
#endif
#include <norv/helpers.h>

#include <stdio.h>

int strict_host_UseEveryConstant(norv_Status status, int32_t report);
int strict_host_UseEveryConstant(norv_Status status, int32_t report) {
  const norv_Status statuses[] = {NORV_S_OK,          NORV_S_FALSE,     NORV_E_NOTIMPL,
                                  NORV_E_NOINTERFACE, NORV_E_POINTER,   NORV_E_FAIL,
                                  NORV_E_OUTOFMEMORY, NORV_E_INVALIDARG};
  const int32_t reports[] = {NORV_REPORT_REAL_OUT_OF_RANGE, NORV_REPORT_VERIFY_FAILED,
                             NORV_REPORT_ARRAY_COUNT_INVALID, NORV_REPORT_BLOCKS_OUTSTANDING};
  const int16_t codes[] = {NORV_CLASS_CODE_GRADIENT_BACKGROUND, NORV_CLASS_CODE_JOINT_LINK,
                           NORV_CLASS_CODE_TEAPOT_MODEL};
  int seen = 0;
  size_t i;
  for (i = 0; i < sizeof statuses / sizeof statuses[0]; ++i) seen += statuses[i] == status;
  for (i = 0; i < sizeof reports / sizeof reports[0]; ++i) seen += reports[i] == report;
  for (i = 0; i < sizeof codes / sizeof codes[0]; ++i) seen += codes[i] == report;
  return seen + NORV_FIXED_ONE + NORV_SDK_VERSION +
         norv_FixedFromDouble(norv_FixedToDouble(report)) + (norv_StatusName(status) != NULL);
}

norv_Status strict_host_Create(void* symbol);
norv_Status strict_host_Create(void* symbol) {
  norv_IHostServicesTable table;
  norv_IHostServices host;
  norv_DllInitNorvComFunction initNorvCom;
  norv_DllGetClassObjectFunction getClassObject;
  void* object = NULL;
  norv_IJointLink* link;
  norv_Status status;
  norv_FillHostServicesTable(&table);
  host.table = &table;
  NORV_ENTRY_FROM_SYMBOL(initNorvCom, symbol);
  NORV_ENTRY_FROM_SYMBOL(getClassObject, symbol);
  initNorvCom(&host);
  status = norv_CreateObject(getClassObject, &norv_CLSID_JointLink, &norv_IID_IJointLink, &object);
  link = (norv_IJointLink*)object;
  if (link != NULL) norv_IUnknown_Release(NORV_AS_IUNKNOWN(link));
  initNorvCom(NULL);
  return status;
}

/* The loader, the counting host, typed creation and parameter access. */
long strict_host_Load(const char* path);
long strict_host_Load(const char* path) {
  norv_CountingHost host;
  norv_Library library;
  norv_Status status = NORV_S_OK;
  norv_IJointLink* link;
  norv_IGradientBackground* background;
  norv_InitCountingHost(&host);
  if (norv_LoadLibrary(path, &library) != NORV_S_OK) return -1;
  norv_BindLibrary(&library, &host.services);
  link = norv_NewObject(library.getClassObject, &norv_CLSID_JointLink, &norv_IID_IJointLink,
                        &status);
  background = norv_NewObject(library.getClassObject, &norv_CLSID_GradientBackground,
                              &norv_IID_IGradientBackground, NULL);
  if (link != NULL) {
    norv_JointParametersOf(link)->value = norv_Point3FromDoubles(0.25, 0.0, 0.0).x;
    norv_IJointLink_Release(link);
  }
  if (background != NULL) {
    norv_BackgroundParametersOf(background)->sunAzimuth = NORV_FIXED_ONE;
    norv_IGradientBackground_Release(background);
  }
  return (norv_UnloadLibrary(&library) == NORV_S_OK ? 0 : 1) + host.counts.liveBlocks +
         host.counts.badFrees + (status == NORV_S_OK ? 0 : 1);
}

/* A status's name goes straight to printf: never null, even for a value the compiler sees is none
 * of the eight (-Wformat-overflow would call a null argument to %s an error). */
void strict_host_PrintStatus(norv_Status status);
void strict_host_PrintStatus(norv_Status status) {
  printf("%s %s\n", norv_StatusName(status), norv_StatusName(12345));
}
