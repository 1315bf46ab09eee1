// Creating objects of registered in-process servers, and registering servers by path.
#include <dlfcn.h>

#include <map>
#include <mutex>
#include <string>

#include "com/bstr.h"
#include "com/com.h"
#include "com/guid_text.h"
#include "com/registration.h"
#include "com/typelib.h"
#include "registry/registry.h"

namespace com {

// StringFromGUID2 writes the braced text form with its terminator, which fits in 40 characters.
std::string GuidToString(const GUID& guid) {
    OLECHAR text[40];
    StringFromGUID2(guid, text, 40);
    return ToUtf8(text);
}

// Only braced text is accepted, so an empty or bare value read from the store is never parsed as a
// class id.
bool GuidFromString(const std::string& text, GUID& guid) {
    if (text.empty() || text.front() != '{') return false;
    std::u16string wide = ToUtf16(text);
    return CLSIDFromString(wide.c_str(), &guid) == S_OK;
}

}  // namespace com

namespace {

// Bounds the CurVer chain, so that ProgIDs naming each other in a cycle longer than one still end
// the lookup.
constexpr int kMaxCurVerHops = 8;

// Per thread: the first CoInitialize on a thread returns S_OK and each later one S_FALSE;
// CoUninitialize never takes it below zero.
thread_local int t_initializeCount = 0;

// Libraries loaded for activation or registration, by path; they stay loaded, since
// objects and factories from them may be alive anywhere in the process.
struct LoadedLibraries {
    std::mutex mutex;
    std::map<std::string, void*> byPath;
};

LoadedLibraries& Libraries() {
    // Allocated and never deleted, so the cache stays usable while static objects are destroyed at
    // exit.
    static LoadedLibraries* libraries = new LoadedLibraries;
    return *libraries;
}

// `error`, when given, receives the loader's own words for a library it cannot load.
void* LoadServerLibrary(const std::string& path, std::string* error = nullptr) {
    // Only an absolute path: a bare name would be searched for, and load something else.
    if (path.empty() || path.front() != '/') {
        if (error) *error = path.empty() ? "no library given" : path + " is not an absolute path";
        return nullptr;
    }
    auto& libs = Libraries();
    // The lookup and the dlopen run under one lock, so two threads asking for the same path record
    // one handle. A failed load is not cached and is tried again on the next call.
    std::lock_guard<std::mutex> guard(libs.mutex);
    auto it = libs.byPath.find(path);
    if (it != libs.byPath.end()) return it->second;
    // RTLD_NOW resolves every symbol at load, so a library with unresolved references fails here
    // rather than on a later call; RTLD_LOCAL keeps its symbols from resolving other libraries'
    // references.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle) {
        libs.byPath[path] = handle;
    } else if (error) {
        const char* message = dlerror();  // kept per thread until its next dl* call
        *error = message ? message : path + " cannot be loaded";
    }
    return handle;
}

// Why the library's DllRegisterServer / DllUnregisterServer failed. It returns only a code,
// SELFREG_E_CLASS whenever the store refused a change, whether the store is damaged or
// cannot be written; the store itself tells which.
std::string ExportFailure(const char* name, HRESULT hr, bool registering) {
    // A damaged store takes precedence over the export's code, because any failure may stem from
    // it.
    std::string problem = registry::StoreProblem();
    if (!problem.empty()) return problem;  // a damaged store is the reason for any failure
    if (hr == SELFREG_E_CLASS) {
        const std::string why = registry::StoreWriteFailure();
        // For example, a refused registration whose store reports a reason reads "could not write
        // the registration to <store path>: <reason>"; without a reason the colon part is left
        // off.
        return (registering ? "could not write the registration to "
                            : "could not remove the registration from ") +
               registry::StorePath() + (why.empty() ? "" : ": " + why);
    }
    return std::string(name) + " failed";
}

// `reason` is null for the plain C entry points, and each step fills it only when it is given;
// LoadServerLibrary writes the loader's message into it directly.
HRESULT CallServerExport(const char* path, bool registering, std::string* reason) {
    const char* name = registering ? "DllRegisterServer" : "DllUnregisterServer";
    if (!path) {
        if (reason) *reason = "no library given";
        return E_INVALIDARG;
    }
    void* library = LoadServerLibrary(path, reason);
    if (!library) return CO_E_DLLNOTFOUND;
    void* symbol = dlsym(library, name);
    if (!symbol) {
        if (reason) *reason = std::string("the library has no ") + name + " entry point";
        return CO_E_ERRORINDLL;
    }
    // Both exports take no arguments and return an HRESULT, so one pointer type serves either
    // name.
    const HRESULT hr = reinterpret_cast<PfnDllRegisterServer>(symbol)();
    // Cleared on success, so a caller reusing the string never sees an earlier failure.
    if (reason) *reason = FAILED(hr) ? ExportFailure(name, hr, registering) : std::string();
    return hr;
}

}  // namespace

HRESULT CoInitialize(void*) { return t_initializeCount++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
    if (t_initializeCount > 0) --t_initializeCount;
}

// Resolves a ProgID to its class by following CurVer from a version-independent name to the
// current version, then reading that name's CLSID.
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
    if (!progId || !clsid) return E_INVALIDARG;
    std::string name = com::ToUtf8(progId);
    if (name.empty()) return CO_E_CLASSSTRING;
    // A version-independent ProgID names its current version in "CurVer".
    for (int hop = 0; hop < kMaxCurVerHops; ++hop) {
        std::string next;
        // The walk stops at a missing or empty CurVer or one naming itself, keeping the name
        // reached so far.
        if (!registry::ReadString(HKEY_CLASSES_ROOT, name + "\\CurVer", "", next) || next.empty() ||
            next == name) {
            break;
        }
        std::string probe;
        // A CurVer target without its own CLSID is not followed. For example, "Vendor.Class" with
        // CurVer "Vendor.Class.1" moves on only if "Vendor.Class.1\CLSID" exists; the next pass
        // then finds no CurVer there and stops.
        if (!registry::ReadString(HKEY_CLASSES_ROOT, next + "\\CLSID", "", probe)) break;
        name = next;
    }
    std::string text;
    if (!registry::ReadString(HKEY_CLASSES_ROOT, name + "\\CLSID", "", text)) {
        return CO_E_CLASSSTRING;
    }
    return com::GuidFromString(text, *clsid) ? S_OK : CO_E_CLASSSTRING;
}

// The out pointer is cleared first, so every early return leaves it null.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid,
                         void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Only in-process servers exist here; any other context is reported as an unregistered class.
    if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    std::string path;
    if (!registry::ReadString(HKEY_CLASSES_ROOT,
                              "CLSID\\" + com::GuidToString(clsid) + "\\InprocServer32", "",
                              path) ||
        path.empty()) {
        return REGDB_E_CLASSNOTREG;
    }
    void* library = LoadServerLibrary(path);
    if (!library) return CO_E_DLLNOTFOUND;
    auto getClassObject =
        reinterpret_cast<PfnDllGetClassObject>(dlsym(library, "DllGetClassObject"));
    if (!getClassObject) return CO_E_ERRORINDLL;
    void* factoryPointer = nullptr;
    HRESULT hr = getClassObject(clsid, IID_IClassFactory, &factoryPointer);
    if (FAILED(hr)) return hr;
    if (!factoryPointer) return E_UNEXPECTED;
    auto* factory = static_cast<IClassFactory*>(factoryPointer);
    hr = factory->CreateInstance(outer, riid, object);
    // The factory is released whatever CreateInstance returned; the object, if any, holds its own
    // references.
    factory->Release();
    return hr;
}

HRESULT RegisterServerLibrary(const char* path) { return CallServerExport(path, true, nullptr); }

HRESULT UnregisterServerLibrary(const char* path) { return CallServerExport(path, false, nullptr); }

namespace com {

HRESULT RegisterServerLibrary(const char* path, std::string& reason) {
    return CallServerExport(path, true, &reason);
}

HRESULT UnregisterServerLibrary(const char* path, std::string& reason) {
    return CallServerExport(path, false, &reason);
}

// For example, a LIBID text and version "1.0" give "TypeLib\<LIBID>\1.0\0\linux64"; RegisterServer
// writes the module path as this key's default value.
std::string TypeLibraryFileKey(const std::string& libId, const std::string& version) {
    return "TypeLib\\" + libId + "\\" + version + "\\0\\linux64";
}

HRESULT LoadTypeLibrary(const char* path, const LibraryDesc** library) {
    if (!path || !library) return E_INVALIDARG;
    *library = nullptr;
    // The library goes through the same cache as activation, so it stays loaded while the returned
    // description is in use.
    void* handle = LoadServerLibrary(path);
    if (!handle) return CO_E_DLLNOTFOUND;
    void* symbol = dlsym(handle, kTypeLibraryExport);
    if (!symbol) return TYPE_E_CANTLOADLIBRARY;
    *library = reinterpret_cast<PfnDllGetTypeLibrary>(symbol)();
    return *library ? S_OK : TYPE_E_CANTLOADLIBRARY;
}

HRESULT LoadRegisteredTypeLibrary(REFGUID libid, WORD major, WORD minor,
                                  const LibraryDesc** library) {
    if (!library) return E_INVALIDARG;
    *library = nullptr;
    // Decimal parts joined by a dot: major 1, minor 0 gives "1.0", the default libraryVersion that
    // RegisterServer writes; minor 10 gives "1.10".
    const std::string version = std::to_string(major) + "." + std::to_string(minor);
    std::string path;
    if (!registry::ReadString(HKEY_CLASSES_ROOT, TypeLibraryFileKey(GuidToString(libid), version),
                              "", path)) {
        return TYPE_E_LIBNOTREGISTERED;
    }
    // An empty registered path fails here with CO_E_DLLNOTFOUND, since it is not absolute.
    return LoadTypeLibrary(path.c_str(), library);
}

}  // namespace com
