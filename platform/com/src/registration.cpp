/*
 * Registers and unregisters one in-process server class under HKEY_CLASSES_ROOT, and finds the
 * file a loaded address belongs to. RegisterServer writes its keys in one chain that stops at the
 * first refused write, while UnregisterServer attempts every removal and reports failure only at
 * the end. The local helpers turn store status codes into success or failure: a missing key counts
 * as removed, and a ProgID already taken over by another class is left alone.
 */
#include "com/registration.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>

#include "com/guid_text.h"
#include "registry/registry.h"

namespace com {
namespace {

// The empty name "" is a key's default value.
bool Write(const std::string& key, const std::string& name, const std::string& value) {
    return registry::WriteString(HKEY_CLASSES_ROOT, key, name, value);
}

// Creates a key that carries no values, such as the Programmable marker; the handle is only needed
// to create it and is closed at once.
bool CreateEmptyKey(const std::string& key) {
    HKEY handle = nullptr;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE, nullptr, &handle, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(handle);
    return true;
}

// A key that is not there is as good as removed; anything else the store refused is not.
bool Removed(LSTATUS status) { return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND; }

bool RemoveTree(const std::string& key) {
    return Removed(RegDeleteTreeA(HKEY_CLASSES_ROOT, key.c_str()));
}

// Deletes a ProgID key only while it still names this class.
bool RemoveProgId(const std::string& progId, const std::string& clsid) {
    std::string named;
    // A missing CLSID value means nothing else claims the ProgID, so the key is removed.
    if (registry::ReadString(HKEY_CLASSES_ROOT, progId + "\\CLSID", "", named)) {
        GUID a{}, b{};
        // Kept, and counted as success, when its CLSID names another class or either text fails to
        // parse.
        if (!GuidFromString(named, a) || !GuidFromString(clsid, b) || a != b) return true;
    }
    return RemoveTree(progId);
}

// RegDeleteKeyA refuses a key that still has subkeys (ERROR_ACCESS_DENIED); it is kept.
bool DeleteKeyWithoutSubkeys(const std::string& key) {
    const LSTATUS status = RegDeleteKeyA(HKEY_CLASSES_ROOT, key.c_str());
    return Removed(status) || status == ERROR_ACCESS_DENIED;
}

}  // namespace

HRESULT RegisterServer(const ServerRegistration& s, const std::string& modulePath) {
    const std::string clsid = GuidToString(s.clsid);
    const std::string appId = GuidToString(s.appId);
    const std::string libId = GuidToString(s.libId);
    const std::string classKey = "CLSID\\" + clsid;
    const std::string progId = s.progId;
    const std::string indepId = s.versionIndependentProgId;

    // The writes stop at the first one the store refuses; keys already written stay in place until
    // UnregisterServer removes them.
    bool ok = Write(progId, "", s.description) && Write(progId + "\\CLSID", "", clsid) &&
              Write(indepId, "", s.description) && Write(indepId + "\\CLSID", "", clsid) &&
              Write(indepId + "\\CurVer", "", progId) && Write(classKey, "", s.description) &&
              Write(classKey, "AppID", appId) && Write(classKey + "\\ProgID", "", progId) &&
              Write(classKey + "\\VersionIndependentProgID", "", indepId) &&
              CreateEmptyKey(classKey + "\\Programmable") &&
              Write(classKey + "\\InprocServer32", "", modulePath) &&
              Write(classKey + "\\InprocServer32", "ThreadingModel", s.threadingModel) &&
              Write(classKey + "\\TypeLib", "", libId) &&
              Write("AppID\\" + appId, "", s.appIdName) &&
              Write(std::string("AppID\\") + s.moduleName, "AppID", appId) &&
              Write("TypeLib\\" + libId + "\\" + s.libraryVersion, "", s.libraryName) &&
              Write(TypeLibraryFileKey(libId, s.libraryVersion), "", modulePath);
    return ok ? S_OK : SELFREG_E_CLASS;
}

HRESULT UnregisterServer(const ServerRegistration& s) {
    const std::string clsid = GuidToString(s.clsid);
    const std::string libId = GuidToString(s.libId);
    // Each removal is tried even after one fails, so that as little as possible is left.
    bool ok = RemoveProgId(s.progId, clsid);
    // Each removal is written before `&& ok`, so short-circuiting never skips it after an earlier
    // failure.
    ok = RemoveProgId(s.versionIndependentProgId, clsid) && ok;
    ok = RemoveTree("CLSID\\" + clsid) && ok;
    ok = RemoveTree("AppID\\" + GuidToString(s.appId)) && ok;
    ok = RemoveTree(std::string("AppID\\") + s.moduleName) && ok;
    ok = RemoveTree("TypeLib\\" + libId + "\\" + s.libraryVersion) && ok;
    // Kept while another version is registered.
    ok = DeleteKeyWithoutSubkeys("TypeLib\\" + libId) && ok;
    return ok ? S_OK : SELFREG_E_CLASS;
}

std::string ModulePathOf(const void* address) {
    Dl_info info{};
    // dladdr fails for an address outside every loaded object, and an empty file name cannot be
    // resolved.
    if (!dladdr(address, &info) || !info.dli_fname || !*info.dli_fname) return {};
    char resolved[PATH_MAX];
    // realpath turns a relative or symlinked loader name into the absolute file path.
    if (!realpath(info.dli_fname, resolved)) return {};
    return resolved;
}

}  // namespace com
