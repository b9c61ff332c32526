// A host of the example servers built on an installed kit: server_answers RAMP_LIBRARY
// FLAT_SKY_LIBRARY. It loads each library through its exports as any host does, and compares every
// answer bit for bit with the same formula computed by the installed toolkit (FixedMul, Vec3, ...),
// beside raw values worked out by hand that show the toolkit's rounding (a product rounded to
// nearest would differ). Prints each mismatch; exits 0 only when there is none and every block came
// back to the host.
#include <cstdio>
#include <cstdlib>
#include <set>

#include <norv/helpers.h>
#include <norv/server.h>
#include <norv/skyfill.h>

#include "acme_ramp.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// By name, not the whole namespace: <windows.h> has its own IClassFactory and IID_IClassFactory.
using norv::BackgroundParameters;
using norv::Colour;
using norv::DllCanUnloadNowFunction;
using norv::DllGetClassObjectFunction;
using norv::DllInitNorvComFunction;
using norv::EntryPointCast;
using norv::Fixed;
using norv::FixedMul;
using norv::FixedValue;
using norv::Guid;
using norv::HostServicesBase;
using norv::IGradientBackground;
using norv::IID_IGradientBackground;
using norv::Point3;
using norv::Vec3;

int failures = 0;

void Expect(bool ok, const char* what) {
  if (!ok) {
    std::printf("FAIL %s\n", what);
    ++failures;
  }
}

void ExpectRaw(std::int32_t got, std::int32_t expected, const char* what) {
  if (got != expected) {
    std::printf("FAIL %s: got raw %d, expected raw %d\n", what, got, expected);
    ++failures;
  }
}

class Host final : public HostServicesBase {
 public:
  void NORV_CALL ReportError(std::int32_t code, std::uint32_t) noexcept override {
    std::printf("FAIL the server reported %d\n", code);
    ++failures;
  }
  std::uint32_t NORV_CALL GetHostValue() noexcept override { return 0; }
  void* NORV_CALL Allocate(std::uint32_t size) noexcept override {
    void* block = std::malloc(size);
    if (block != nullptr) live.insert(block);
    return block;
  }
  void NORV_CALL Free(void* block) noexcept override {
    if (live.erase(block) == 1) std::free(block);
  }
  std::set<void*> live;
};

// One object of `classId` from the library at `path`, handed to `use`; then everything released.
template <class Interface, class Use>
void Drive(const char* path, const Guid& classId, const Guid& iid, Use use) {
#ifdef _WIN32
  HMODULE library = LoadLibraryA(path);
  const auto find = [&](const char* name) { return GetProcAddress(library, name); };
#else
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  const auto find = [&](const char* name) { return dlsym(library, name); };
#endif
  if (library == nullptr) {
    std::printf("FAIL cannot load %s\n", path);
    ++failures;
    return;
  }
  const auto init = EntryPointCast<DllInitNorvComFunction>(find("DllInitNorvCom"));
  const auto getClassObject = EntryPointCast<DllGetClassObjectFunction>(find("DllGetClassObject"));
  const auto canUnloadNow = EntryPointCast<DllCanUnloadNowFunction>(find("DllCanUnloadNow"));
  Host host;
  void* factory = nullptr;
  void* object = nullptr;
  if (init == nullptr || getClassObject == nullptr || canUnloadNow == nullptr ||
      init(&host) != NORV_S_OK ||
      getClassObject(&classId, &norv::IID_IClassFactory, &factory) != NORV_S_OK ||
      static_cast<norv::IClassFactory*>(factory)->CreateInstance(nullptr, &iid, &object) !=
          NORV_S_OK) {
    std::printf("FAIL %s: no object of its class\n", path);
    ++failures;
  } else {
    use(static_cast<Interface*>(object));
    static_cast<Interface*>(object)->Release();
  }
  if (factory != nullptr) static_cast<norv::IClassFactory*>(factory)->Release();
  Expect(canUnloadNow != nullptr && canUnloadNow() == NORV_S_OK, "DllCanUnloadNow at the end");
  Expect(host.live.empty(), "every block back to the host");
}

// start + slope·t as the toolkit computes it.
std::int32_t RampReference(std::int32_t start, std::int32_t end, std::int32_t t) {
  const Fixed slope = Fixed::FromRaw(end) - Fixed::FromRaw(start);
  return (Fixed::FromRaw(start) + FixedMul(slope, Fixed::FromRaw(t))).Raw();
}

void CheckRamp(acme::IRamp* ramp) {
  FixedValue value = 0;
  Expect(ramp->GetClassCode() == acme::kRampClassCode, "Ramp: GetClassCode");
  Expect(ramp->Evaluate(0x8000, nullptr) == NORV_E_POINTER, "Ramp: a null out pointer");
  // The defaults (0 to 1.0) at one half.
  Expect(ramp->Evaluate(0x8000, &value) == NORV_S_OK, "Ramp: Evaluate");
  ExpectRaw(value, 0x8000, "Ramp: the defaults at 0.5");

  struct Case {
    std::int32_t start, end, t;
    std::int32_t byHand;  // the raw answer worked out by hand
    const char* what;
  };
  const Case cases[] = {
      {0, 1, 0x8000, 0, "a product of one raw unit by 0.5 rounds down to 0"},
      {0, -1, 0x8000, -1, "and of minus one raw unit to -1, toward minus infinity"},
      {0x10000, 0x30000, 0x18000, 0x40000, "1.0 to 3.0 at 1.5 is 4.0"},
      {-0x20000, 0x20000, -0x8000, -0x40000, "-2.0 to 2.0 at -0.5 is -4.0"},
      {0x7FFF0000, -0x7FFF0000, 0x10000, -0x7FFF0000, "a slope and a sum that wrap, as - and + do"},
      {3, 10, 0x4000, 4, "3 raw to 10 raw at 0.25: 3 + floor(7 / 4)"},
  };
  for (const Case& c : cases) {
    auto* block = static_cast<acme::RampParameters*>(ramp->GetParameterBlock());
    block->start = c.start;
    block->end = c.end;
    Expect(ramp->ParametersChanged() == NORV_S_OK, "Ramp: ParametersChanged");
    value = 0;
    ramp->Evaluate(c.t, &value);
    ExpectRaw(value, RampReference(c.start, c.end, c.t), c.what);
    ExpectRaw(value, c.byHand, c.what);
    // A clone keeps the derived slope.
    auto* copy = static_cast<acme::IRamp*>(ramp->Clone());
    Expect(copy != nullptr, "Ramp: Clone");
    if (copy != nullptr) {
      FixedValue copied = 0;
      copy->Evaluate(c.t, &copied);
      ExpectRaw(copied, value, "Ramp: the clone answers as the original");
      copy->Release();
    }
  }
}

// The flat sky's colour, as the toolkit computes it.
Colour FlatSkyReference(const BackgroundParameters& p, const Point3& d, Colour colour) {
  if (d.z < 0) return p.groundColour;
  Vec3 unit;
  Vec3(Fixed::FromRaw(d.x), Fixed::FromRaw(d.y), Fixed::FromRaw(d.z)).NormalizeInto(unit);
  const auto blend = [&](FixedValue away, FixedValue zenith) {
    const Fixed from = Fixed::FromRaw(away);
    return (from + FixedMul(Fixed::FromRaw(zenith) - from, unit.z)).Raw();
  };
  colour.kind = 0;
  colour.red = blend(p.awayColour.red, p.zenithColour.red);
  colour.green = blend(p.awayColour.green, p.zenithColour.green);
  colour.blue = blend(p.awayColour.blue, p.zenithColour.blue);
  return colour;
}

void CheckFlatSky(IGradientBackground* sky) {
  Expect(sky->GetClassCode() == 3102, "FlatSky: GetClassCode");
  auto* p = static_cast<BackgroundParameters*>(sky->GetParameterBlock());
  p->zenithColour = {0, 0x1000, 0x2000, 0x10000, 0};
  p->awayColour = {0, 0x30000, -0x10000, 0x7, 0};
  p->groundColour = {9, 1, 2, 3, 0xDEADBEEF};
  Expect(sky->ParametersChanged() == NORV_S_OK, "FlatSky: ParametersChanged");
  const Point3 directions[] = {
      {0, 0, 0x10000},  {0x10000, 0, 0}, {0x10000, 0x10000, 0x10000},         {-0x30000, 0x5, 0x2},
      {0x10000, 0, -1}, {0, 0, 0},       {0x7FFF0000, 0x7FFF0000, 0x7FFF0000}};
  for (const Point3& d : directions) {
    Colour got = {7, 7, 7, 7, 0x5A5A5A5A};
    Expect(sky->EvaluateColour(&d, &got) == NORV_S_OK, "FlatSky: EvaluateColour");
    const Colour expected = FlatSkyReference(*p, d, {7, 7, 7, 7, 0x5A5A5A5A});
    ExpectRaw(got.kind, expected.kind, "FlatSky: kind");
    ExpectRaw(got.red, expected.red, "FlatSky: red");
    ExpectRaw(got.green, expected.green, "FlatSky: green");
    ExpectRaw(got.blue, expected.blue, "FlatSky: blue");
    Expect(got.reserved == expected.reserved, "FlatSky: reserved word");
  }
  // By hand: straight up is the zenith colour, along the horizon the far colour.
  Colour up = {};
  sky->EvaluateColour(&directions[0], &up);
  ExpectRaw(up.blue, 0x10000, "FlatSky: straight up");
  Colour level = {};
  sky->EvaluateColour(&directions[1], &level);
  ExpectRaw(level.red, 0x30000, "FlatSky: along the horizon");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::printf("usage: server_answers RAMP_LIBRARY FLAT_SKY_LIBRARY\n");
    return 2;
  }
  Drive<acme::IRamp>(argv[1], acme::CLSID_Ramp, acme::IID_IRamp, CheckRamp);
  const Guid flatSky = {
      0x3F1C2E6A, 0x5B7D, 0x4C21, {0x9A, 0x0E, 0x61, 0x2D, 0x7B, 0x44, 0x20, 0x01}};
  Drive<IGradientBackground>(argv[2], flatSky, IID_IGradientBackground, CheckFlatSky);
  std::printf("%s\n", failures == 0 ? "every answer as the toolkit computes it" : "FAILED");
  return failures == 0 ? 0 : 1;
}
