#pragma once
// The type descriptions as late-bound callers get them, and whether the
// registered type library has been loaded. Dispatch and class information
// work from the library the registry names, so they answer only once the
// library is registered; the process keeps it loaded after the first success.
#include <functional>

#include "automation/dispatch.h"
#include "automation/status.h"
#include "automation/type_library.h"

namespace quor {

// How the process learns whether the library is registered (the host points
// this at its registry store). Without a check the library counts as not
// registered.
void SetTypeLibraryRegistrationCheck(std::function<bool()> check);

// S_OK once the library is loaded (then for the life of the process);
// TYPE_E_LIBNOTREGISTERED while the check says it is not registered.
HRESULT LoadRegisteredTypeLibrary();

// Only for tests that start over in one test program: unloads the library.
void UnloadTypeLibraryForTesting();

// The type description of `type` as an ITypeInfo. The objects are static:
// their counts do not own them, and every reference stays valid.
ITypeInfo* TypeInfoFor(const TypeDescription& type);

}  // namespace quor
