/*
 * Works out which classes a library might serve and asks it about them in turn. CandidateClasses
 * builds the list from a server description, a stated identifier or the built-in profiles, and
 * RecogniseClass goes through it with the caller's `ask` and `release`, so it needs no knowledge
 * of how the library is reached.
 */
#include "host/norvhost/check/class_identity.h"

#include "host/norvhost/check/check_report.h"

namespace norv::tool {

const std::vector<ClassDescription>& KnownClasses() {
  static const std::vector<ClassDescription> known = [] {
    std::vector<ClassDescription> classes;
    for (const ClassProfile* profile : ClassProfiles()) {
      const devhost::ServerClass& c = profile->server;
      classes.push_back({profile,
                         c.className,
                         c.classId,
                         c.primaryIid,
                         c.classCode,
                         c.parameterBlockSize,
                         false,
                         {},
                         {}});
    }
    return classes;
  }();
  return known;
}

ClassDescription ClassFromDescription(const ServerDescription& description) {
  ClassDescription described;
  // A known class lends only its profile; the rest comes from the description, even where the two
  // differ.
  for (const ClassDescription& known : KnownClasses()) {
    if (IsEqualGUID(known.classId, description.classId)) described.profile = known.profile;
  }
  described.name = description.className;
  described.classId = description.classId;
  described.primaryIid = description.interfaceId;
  described.classCode = description.classCode;
  described.parameterBlockSize = description.parameterBlockSize;
  described.described = true;
  described.interfaceName = description.interfaceName;
  described.slots = description.slots;
  return described;
}

std::string KnownClassNames() {
  std::string names;
  for (const ClassDescription& known : KnownClasses()) {
    names += (names.empty() ? "" : ", ") + known.name;
  }
  return names;
}

std::vector<ClassDescription> CandidateClasses(const StatedClass& stated,
                                               const std::optional<ServerDescription>& file) {
  // A description outranks a stated identifier, which outranks the full list of known classes.
  if (file) return {ClassFromDescription(*file)};
  if (!stated.classId) return KnownClasses();
  for (const ClassDescription& known : KnownClasses()) {
    if (IsEqualGUID(known.classId, *stated.classId)) return {known};
  }
  ClassDescription described;
  described.name = "class " + GuidText(*stated.classId);
  described.classId = *stated.classId;
  described.primaryIid = stated.primaryIid;
  described.classCode = stated.classCode;
  return {described};
}

Recognition RecogniseClass(const std::vector<ClassDescription>& candidates,
                           const std::function<Status(const Guid& classId, void** factory)>& ask,
                           const std::function<void(void* factory)>& release) {
  Recognition recognition;
  for (const ClassDescription& candidate : candidates) {
    // The address of `mark` is a non-null value that no factory can have. Null afterwards means
    // the library cleared the pointer itself, and an unchanged pointer is not released.
    int mark = 0;
    void* factory = &mark;
    recognition.status = ask(candidate.classId, &factory);
    recognition.answeredNull = factory == nullptr;
    if (factory != nullptr && factory != &mark) release(factory);
    // Any other status ends the search, failures included, since only NORV_E_FAIL means "not this
    // class". `found` points into `candidates`, which must outlive the result.
    if (recognition.status != NORV_E_FAIL) {
      recognition.found = &candidate;
      break;
    }
  }
  return recognition;
}

}  // namespace norv::tool
