// Makes the compiler lay out the table of every interface of the SDK: one virtual call to an
// operation each interface declares itself. check.cmake reads the layouts the compiler prints.
#include <norv/component.h>
#include <norv/hinge.h>
#include <norv/host_services.h>
#include <norv/kettle.h>
#include <norv/skyfill.h>

void Probe(norv::IUnknown* unknown, norv::IClassFactory* factory, norv::IComponentBase* base,
           norv::IComponent* component, norv::IJointLink* link, norv::IPatchModel* model,
           norv::IGradientBackground* background, norv::IHostServices* host) {
  unknown->AddRef();
  factory->LockServer(1);
  base->Clone();
  component->GetClassCode();
  link->GetDegreeCount();
  model->Slot10();
  background->EvaluateColour(nullptr, nullptr);
  host->GetHostValue();
}
