/*
 * Implements the Reg* calls over one in-memory key tree that mirrors the store file and is shared
 * by all threads through a single lazily created Store. Each call opens a Session, which takes the
 * store mutex and refreshes the tree from disk. Changing calls also take the cross-process file
 * lock and re-read the file under it, then edit the tree and Commit it back. Handles are heap
 * objects holding a key path below HKEY_CURRENT_USER, valid only while listed in the store's
 * handle set; each is freed by one RegCloseKey, and a second close returns ERROR_INVALID_HANDLE.
 */
#include "registry/registry.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "key_tree.h"
#include "store_file.h"

using registry::detail::Key;
using registry::detail::KeyPath;

// A handle names its key by path, not by node, so at each call it resolves to whatever key sits at
// that path then; if that key was deleted meanwhile, calls report ERROR_KEY_DELETED.
struct HKEY__ {
    KeyPath path;  // below HKEY_CURRENT_USER
};

// The two roots are fixed tag values that are never dereferenced: BasePath and RegCloseKey compare
// against them before treating a handle as an HKEY__ pointer.
HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000u));
HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u));

namespace {

using registry::detail::kMaxKeyDepth;
using registry::detail::kMaxNameLength;

// All shared state; every field is touched only with `mutex` held. `root` is the parsed copy of
// the file and `handles` the open HKEY__ objects.
struct Store {
    std::mutex mutex;
    Key root;
    registry::detail::StoreFile file;
    std::unordered_set<HKEY> handles;
};

Store& TheStore() {
    static Store* store = new Store;  // never destroyed: handles may be closed at exit
    return *store;
}

// The key a handle names, as a path below HKEY_CURRENT_USER. `predefined` tells whether it
// is one of the root handles (which exist even when nothing is stored under them).
LONG BasePath(Store& store, HKEY key, KeyPath& path, bool& predefined) {
    predefined = true;
    if (key == HKEY_CURRENT_USER) {
        path.clear();
        return ERROR_SUCCESS;
    }
    if (key == HKEY_CLASSES_ROOT) {
        path = {"Software", "Classes"};
        return ERROR_SUCCESS;
    }
    predefined = false;
    // A pointer that is not in the set, including one already closed, is refused without being
    // dereferenced.
    if (!key || !store.handles.contains(key)) return ERROR_INVALID_HANDLE;
    path = key->path;
    return ERROR_SUCCESS;
}

// Rejects a component longer than kMaxNameLength bytes or holding any byte below 0x20; only the
// components a create adds are checked, since a handle's base path was checked when it was made.
bool ValidKeyNames(const KeyPath& names) {
    for (const auto& name : names) {
        if (name.size() > kMaxNameLength) return false;
        for (char c : name) {
            if (static_cast<unsigned char>(c) < 0x20) return false;
        }
    }
    return true;
}

// Locks the store and brings it up to date; holds the process lock as well when `writing`.
class Session {
public:
    // Refresh runs first under the mutex alone; a writer then blocks on the file lock and must
    // re-read, because another process may have saved while it waited. If the lock cannot be taken
    // the session still proceeds.
    explicit Session(bool writing) : store_(TheStore()), guard_(store_.mutex) {
        status_ = store_.file.Refresh(store_.root);
        if (writing && status_ == ERROR_SUCCESS) {
            lock_.emplace(store_.file.Path());
            store_.file.Invalidate();  // another process may have written before the lock
            status_ = store_.file.Refresh(store_.root);
        }
    }
    LONG Status() const { return status_; }
    Store& store() { return store_; }
    // Called only after the tree was edited; `exclusive` tells Save whether this process holds the
    // file lock.
    LONG Commit() { return store_.file.Save(store_.root, lock_ && lock_->Held()); }

private:
    Store& store_;
    std::lock_guard<std::mutex> guard_;
    // Members are destroyed in reverse order, so the file lock is released before the mutex.
    std::optional<registry::detail::ProcessLock> lock_;
    LONG status_;
};

// Resolves `key` + `subKey` to an existing key; ERROR_FILE_NOT_FOUND when absent and
// ERROR_KEY_DELETED when the handle's own key is gone.
LONG FindKey(Store& store, HKEY key, LPCSTR subKey, Key*& found, KeyPath* fullPath = nullptr) {
    KeyPath base;
    bool predefined = false;
    LONG rc = BasePath(store, key, base, predefined);
    if (rc != ERROR_SUCCESS) return rc;
    Key* baseKey = registry::detail::Find(store.root, base);
    // A root whose key is not stored yet is just absent, but a handle's own vanished key was
    // deleted after the handle was made.
    if (!baseKey) return predefined ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    // A null subKey is treated as the empty string.
    KeyPath rest = registry::detail::SplitPath(subKey ? subKey : "");
    found = registry::detail::Find(*baseKey, rest);
    if (!found) return ERROR_FILE_NOT_FOUND;
    if (fullPath) {
        *fullPath = base;
        fullPath->insert(fullPath->end(), rest.begin(), rest.end());
    }
    return ERROR_SUCCESS;
}

// The caller owns the handle until RegCloseKey removes it from the set and deletes it.
HKEY NewHandle(Store& store, KeyPath path) {
    HKEY handle = new HKEY__{std::move(path)};
    store.handles.insert(handle);
    return handle;
}

// The parent of the key at `path`, for deletions.
Key* ParentOf(Store& store, const KeyPath& path) {
    // Callers pass a non-empty path of an existing key, so the parent exists and `end() - 1` is
    // valid.
    KeyPath parent(path.begin(), path.end() - 1);
    return registry::detail::Find(store.root, parent);
}

// Case-insensitive match for HKEY_CURRENT_USER (empty path) and HKEY_CLASSES_ROOT
// (Software\Classes), which deletions must keep.
bool IsRootPath(const KeyPath& path) {
    return path.empty() || (path.size() == 2 && registry::detail::FoldCase(path[0]) == "software" &&
                            registry::detail::FoldCase(path[1]) == "classes");
}

}  // namespace

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM, void*, HKEY* result,
                        DWORD* disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Session session(true);
    if (session.Status() != ERROR_SUCCESS) return session.Status();
    Store& store = session.store();
    KeyPath path;
    bool predefined = false;
    LONG rc = BasePath(store, key, path, predefined);
    if (rc != ERROR_SUCCESS) return rc;
    // Root handles need not exist in the tree; the loop below creates Software\Classes on first
    // use under HKEY_CLASSES_ROOT.
    if (!predefined && !registry::detail::Find(store.root, path)) return ERROR_KEY_DELETED;
    KeyPath rest = registry::detail::SplitPath(subKey ? subKey : "");
    if (!ValidKeyNames(rest)) return ERROR_INVALID_PARAMETER;
    path.insert(path.end(), rest.begin(), rest.end());
    // Depth counts from HKEY_CURRENT_USER, so a key under HKEY_CLASSES_ROOT may add two fewer
    // levels than one under HKEY_CURRENT_USER.
    if (path.size() > kMaxKeyDepth) return ERROR_BADKEY;

    // Walks from the top, creating each missing component; opening a key that already exists
    // writes nothing to disk.
    Key* node = &store.root;
    bool anyCreated = false;
    for (const auto& name : path) {
        bool created = false;
        node = node->AddChild(name, &created);
        anyCreated = anyCreated || created;
    }
    // If Commit fails, Save marks the file for re-reading, so the nodes just added vanish at the
    // next call and no handle is returned.
    if (anyCreated) {
        rc = session.Commit();
        if (rc != ERROR_SUCCESS) return rc;
    }
    if (disposition) *disposition = anyCreated ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = NewHandle(store, std::move(path));
    return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, HKEY* result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    // A read session, so no file lock; the desired access is ignored, so every handle can both
    // read and write.
    Session session(false);
    if (session.Status() != ERROR_SUCCESS) return session.Status();
    Key* found = nullptr;
    KeyPath path;
    LONG rc = FindKey(session.store(), key, subKey, found, &path);
    if (rc != ERROR_SUCCESS) return rc;
    *result = NewHandle(session.store(), std::move(path));
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
    if (key == HKEY_CURRENT_USER || key == HKEY_CLASSES_ROOT) return ERROR_SUCCESS;
    // Needs no Refresh, since only the handle set is touched.
    Store& store = TheStore();
    std::lock_guard<std::mutex> guard(store.mutex);
    if (!key || store.handles.erase(key) == 0) return ERROR_INVALID_HANDLE;
    delete key;
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD*, DWORD* type, BYTE* data,
                         DWORD* dataSize) {
    // A buffer without a size cannot be checked.
    if (data && !dataSize) return ERROR_INVALID_PARAMETER;
    Session session(false);
    if (session.Status() != ERROR_SUCCESS) return session.Status();
    Key* found = nullptr;
    LONG rc = FindKey(session.store(), key, nullptr, found);
    if (rc != ERROR_SUCCESS) return rc;
    const auto* value = found->FindValue(valueName ? valueName : "");
    if (!value) return ERROR_FILE_NOT_FOUND;

    // A REG_DWORD lives in the same 64-bit number field; only its low 32 bits are returned.
    std::uint32_t dword = static_cast<std::uint32_t>(value->number);
    std::uint64_t qword = value->number;
    const void* bytes = nullptr;
    DWORD size = 0;
    switch (value->type) {
        case REG_DWORD:
            bytes = &dword;
            size = 4;
            break;
        case REG_QWORD:
            bytes = &qword;
            size = 8;
            break;
        // Any other type, REG_SZ included, is returned as text plus its terminating zero: "abc"
        // gives size 4.
        default:
            bytes = value->text.c_str();
            size = static_cast<DWORD>(value->text.size() + 1);
    }
    // Set before the size checks, so `type` is filled in on ERROR_MORE_DATA too.
    if (type) *type = value->type;
    if (!data) {
        if (dataSize) *dataSize = size;
        return ERROR_SUCCESS;
    }
    // A buffer that is too small is left untouched and gets the needed size, so the caller can
    // retry.
    if (*dataSize < size) {
        *dataSize = size;
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, bytes, size);
    *dataSize = size;
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data,
                       DWORD dataSize) {
    // All input checks come before the session, so bad input neither locks nor touches the store.
    registry::detail::Value value;
    value.name = valueName ? valueName : "";
    if (value.name.size() > kMaxNameLength) return ERROR_INVALID_PARAMETER;
    if (!data && dataSize != 0) return ERROR_INVALID_PARAMETER;
    value.type = type;
    switch (type) {
        case REG_SZ:
            // The text takes all dataSize bytes and only one trailing zero is dropped: "hi\0" with
            // size 3 is stored as "hi", and a string passed without its zero is kept whole.
            if (data) value.text.assign(reinterpret_cast<const char*>(data), dataSize);
            if (!value.text.empty() && value.text.back() == '\0') value.text.pop_back();
            break;
        case REG_DWORD: {
            // A size of 4 together with the null-data check above means data is readable here.
            if (dataSize != 4) return ERROR_INVALID_PARAMETER;
            std::uint32_t v;
            std::memcpy(&v, data, 4);
            value.number = v;
            break;
        }
        case REG_QWORD:
            if (dataSize != 8) return ERROR_INVALID_PARAMETER;
            std::memcpy(&value.number, data, 8);
            break;
        default:
            // Only REG_SZ, REG_DWORD and REG_QWORD can be stored; REG_NONE is refused too.
            return ERROR_NOT_SUPPORTED;
    }
    Session session(true);
    if (session.Status() != ERROR_SUCCESS) return session.Status();
    Key* found = nullptr;
    LONG rc = FindKey(session.store(), key, nullptr, found);
    if (rc != ERROR_SUCCESS) return rc;
    found->SetValue(std::move(value));
    return session.Commit();
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName) {
    Session session(true);
    if (session.Status() != ERROR_SUCCESS) return session.Status();
    Key* found = nullptr;
    LONG rc = FindKey(session.store(), key, nullptr, found);
    if (rc != ERROR_SUCCESS) return rc;
    // Nothing removed means nothing is written.
    if (!found->RemoveValue(valueName ? valueName : "")) return ERROR_FILE_NOT_FOUND;
    return session.Commit();
}

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    if (!subKey) return ERROR_INVALID_PARAMETER;
    Session session(true);
    if (session.Status() != ERROR_SUCCESS) return session.Status();
    Key* found = nullptr;
    KeyPath path;
    LONG rc = FindKey(session.store(), key, subKey, found, &path);
    if (rc != ERROR_SUCCESS) return rc;
    // Only a key without subkeys may go; its values do not block deletion and go with it.
    if (IsRootPath(path) || !found->children.empty()) return ERROR_ACCESS_DENIED;
    ParentOf(session.store(), path)->RemoveChild(path.back());
    return session.Commit();
}

LSTATUS RegDeleteTreeA(HKEY key, LPCSTR subKey) {
    Session session(true);
    if (session.Status() != ERROR_SUCCESS) return session.Status();
    Key* found = nullptr;
    KeyPath path;
    LONG rc = FindKey(session.store(), key, subKey, found, &path);
    if (rc != ERROR_SUCCESS) return rc;
    // With no subkey the target is the handle's own key, and even a root handle may be emptied
    // this way, since IsRootPath is checked only when a subkey is named.
    if (!subKey || !*subKey) {
        // Without a subkey the key itself stays; everything in it goes.
        if (found->children.empty() && found->values.empty()) return ERROR_SUCCESS;
        found->children.clear();
        found->values.clear();
    } else {
        if (IsRootPath(path)) return ERROR_ACCESS_DENIED;
        ParentOf(session.store(), path)->RemoveChild(path.back());
    }
    return session.Commit();
}

namespace registry {

// Resolved afresh from the environment at each call, without taking the lock.
std::string StorePath() { return detail::ResolveStorePath(); }

std::string StoreProblem() {
    // Refreshes first, so the answer reflects the file as it is now rather than the last call's
    // view.
    Session session(false);
    if (session.Status() == ERROR_SUCCESS) return {};
    const auto& file = session.store().file;
    // Problem() begins with a phrase such as "cannot be read: ..." that completes this sentence.
    return "The settings store " + file.Path() + " " + file.Problem();
}

std::string StoreWriteFailure() {
    Store& store = TheStore();
    std::lock_guard<std::mutex> guard(store.mutex);
    // Reported without a Refresh; it stays set until a later Save succeeds.
    const int err = store.file.SaveError();
    return err == 0 ? std::string() : std::strerror(err);
}

bool ReadString(HKEY root, const std::string& subKey, const std::string& name, std::string& value) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return false;
    }
    DWORD type = 0;
    DWORD size = 0;
    bool ok = false;
    // The first call asks only for type and size; the size includes the terminating zero.
    if (RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_SZ) {
        std::string buffer(size, '\0');
        // The lock is released between the two calls, so the value is checked again; if it grew
        // meanwhile the call returns ERROR_MORE_DATA and false results.
        if (RegQueryValueExA(key, name.c_str(), nullptr, &type,
                             reinterpret_cast<BYTE*>(buffer.data()), &size) == ERROR_SUCCESS &&
            type == REG_SZ) {
            // Drops the terminating zero counted in `size`.
            buffer.resize(size > 0 ? size - 1 : 0);
            value = std::move(buffer);
            ok = true;
        }
    }
    // The key is closed on every path after a successful open.
    RegCloseKey(key);
    return ok;
}

bool WriteString(HKEY root, const std::string& subKey, const std::string& name,
                 const std::string& value) {
    HKEY key = nullptr;
    // Creates any missing keys on the way.
    if (RegCreateKeyExA(root, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    // The size includes the terminator, which RegSetValueExA strips again.
    LONG rc =
        RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

}  // namespace registry
