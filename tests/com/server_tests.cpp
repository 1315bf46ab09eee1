// End to end: a server library registered as regsvr32 would, created by ProgID through
// the registration, used early-bound and late-bound, with events and error information.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "com/bstr.h"
#include "com/guid_text.h"
#include "com/typelib.h"
#include "greeter.h"
#include "recording_sink.h"
#include "registry/registry.h"
#include "temp_config_home.h"

namespace fs = std::filesystem;

namespace {

using testing_support::RecordingSink;

// Resolves COM_TEST_SERVER_PATH with realpath to an absolute path without symlinks, and falls back
// to the configured text when resolution fails, for example when the file does not exist.
// Registration stores the exact path it is given under InprocServer32, and one test compares
// against it, so every caller goes through this function to get the same string.
std::string ServerPath() {
    char resolved[PATH_MAX];
    return realpath(COM_TEST_SERVER_PATH, resolved) ? resolved : COM_TEST_SERVER_PATH;
}

// Each test gets a temporary config home of its own. ActivationFailuresAreReported expects the
// class to be unregistered at its start, which relies on the registrations made by other tests not
// being visible there.
class ServerTest : public ::testing::Test {
protected:
    // home_ is joined with names such as "missing.so". An empty home would make those paths
    // relative to the working directory, so the test stops here instead.
    void SetUp() override {
        home_ = m_configHome.Path();
        ASSERT_FALSE(home_.empty());
    }
    // Returns "<absent>" when the key or the named value cannot be read, so a failed expectation
    // tells absence apart from an empty value. An empty name reads the key's default value.
    static std::string Read(const std::string& key, const std::string& name = "") {
        std::string value;
        if (!registry::ReadString(HKEY_CLASSES_ROOT, key, name, value)) return "<absent>";
        return value;
    }
    // Resolves the ProgID to a CLSID through the registration, then creates the object. It uses
    // EXPECT because ASSERT cannot be used in a function that returns a value. On failure it
    // returns nullptr, which callers check with ASSERT_NE. The caller owns the returned reference
    // and must Release it.
    static IGreeter* CreateByProgId() {
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(u"ComTest.Greeter", &clsid), S_OK);
        IGreeter* greeter = nullptr;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IGreeter,
                                   reinterpret_cast<void**>(&greeter)),
                  S_OK);
        return greeter;
    }
    // RTLD_NOLOAD gives a handle only when the server is already loaded, so this never loads it.
    // E_FAIL means it is not loaded or lacks the export. Otherwise the server's own answer is
    // returned: S_FALSE while an object is alive, S_OK once none are.
    static HRESULT CanUnloadNow() {
        void* library = dlopen(ServerPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!library) return E_FAIL;
        auto canUnload = reinterpret_cast<PfnDllCanUnloadNow>(dlsym(library, "DllCanUnloadNow"));
        HRESULT hr = canUnload ? canUnload() : E_FAIL;
        dlclose(library);  // drops only the reference taken here
        return hr;
    }

    // Runs the regsvr tool with the settings store below `config`, after the shell commands
    // `limits`: its exit status, and what it printed in `output` (through a pipe, which no
    // file size limit stops).
    static int RunRegsvr(const fs::path& config, const std::string& arguments, std::string& output,
                         const std::string& limits = "") {
        // The limits run first in the same shell. exec then replaces that shell with the tool, so
        // the limits and the XDG_CONFIG_HOME assignment apply to it. 2>&1 brings error messages
        // into the captured output. Arguments are pasted in raw, so callers single-quote their
        // paths.
        const std::string line = limits + " XDG_CONFIG_HOME='" + config.string() +
                                 "' exec '" REGSVR_TOOL "' " + arguments + " 2>&1";
        FILE* pipe = popen(line.c_str(), "r");
        if (pipe == nullptr) return -1;
        output.clear();
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
        // pclose yields a wait status; a tool ended by a signal gives -1 rather than an exit code.
        const int status = pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Folder for files made up by tests (missing libraries, text files) and for each row's own
    // config folder.
    fs::path home_;

private:
    test_support::TempConfigHome m_configHome;
};

TEST_F(ServerTest, RegistrationWritesTheClassKeysAndRemovesThem) {
    ASSERT_EQ(RegisterServerLibrary(ServerPath().c_str()), S_OK);
    const std::string clsid = com::GuidToString(CLSID_Greeter);
    const std::string appId = com::GuidToString(APPID_Greeter);
    const std::string libId = com::GuidToString(LIBID_GreeterLib);
    // Pins GuidToString's form: braces, upper-case hex and dashes in 8-4-4-4-12 groups.
    EXPECT_EQ(clsid, "{6A3C1F20-52D4-4C1B-9E10-3B7F21448C01}");
    EXPECT_EQ(Read("ComTest.Greeter.1"), "Greeter Class");
    EXPECT_EQ(Read("ComTest.Greeter.1\\CLSID"), clsid);
    EXPECT_EQ(Read("ComTest.Greeter\\CLSID"), clsid);
    EXPECT_EQ(Read("ComTest.Greeter\\CurVer"), "ComTest.Greeter.1");
    EXPECT_EQ(Read("CLSID\\" + clsid), "Greeter Class");
    // The second argument names a value inside the key instead of the key's default value.
    EXPECT_EQ(Read("CLSID\\" + clsid, "AppID"), appId);
    EXPECT_EQ(Read("CLSID\\" + clsid + "\\ProgID"), "ComTest.Greeter.1");
    EXPECT_EQ(Read("CLSID\\" + clsid + "\\VersionIndependentProgID"), "ComTest.Greeter");
    // Holds the path exactly as passed to RegisterServerLibrary, which is why ServerPath resolves
    // it first.
    EXPECT_EQ(Read("CLSID\\" + clsid + "\\InprocServer32"), ServerPath());
    EXPECT_EQ(Read("CLSID\\" + clsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(Read("CLSID\\" + clsid + "\\TypeLib"), libId);
    EXPECT_EQ(Read("AppID\\" + appId), "ComTest");
    EXPECT_EQ(Read("AppID\\ComTest.DLL", "AppID"), appId);
    EXPECT_EQ(Read("TypeLib\\" + libId + "\\1.0"), "GreeterLib");
    // Programmable carries no value to read, so its presence is checked by opening it.
    HKEY programmable = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, ("CLSID\\" + clsid + "\\Programmable").c_str(), 0,
                            KEY_READ, &programmable),
              ERROR_SUCCESS);
    RegCloseKey(programmable);

    ASSERT_EQ(UnregisterServerLibrary(ServerPath().c_str()), S_OK);
    // Each top-level key must be gone, not just emptied. ERROR_FILE_NOT_FOUND tells that apart
    // from other open failures, and the key name is streamed so a failure names the leftover key.
    for (const std::string& key :
         std::vector<std::string>{"ComTest.Greeter.1", "ComTest.Greeter", "CLSID\\" + clsid,
                                  "AppID\\" + appId, "AppID\\ComTest.DLL", "TypeLib\\" + libId}) {
        HKEY handle = nullptr;
        EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle),
                  ERROR_FILE_NOT_FOUND)
            << key;
    }
    CLSID found{};
    // With the ProgID removed, the lookup fails the same way as for a name that was never
    // registered.
    EXPECT_EQ(CLSIDFromProgID(u"ComTest.Greeter", &found), CO_E_CLASSSTRING);
    IUnknown* object = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_Greeter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);
}

TEST_F(ServerTest, CreatedByProgIdAndCalledEarlyAndLateBound) {
    ASSERT_EQ(RegisterServerLibrary(ServerPath().c_str()), S_OK);
    IGreeter* greeter = CreateByProgId();
    ASSERT_NE(greeter, nullptr);
    EXPECT_EQ(CanUnloadNow(), S_FALSE);  // an object is alive

    LONG sum = 0;
    // Early-bound call through the interface itself, as a baseline for the Invoke call below.
    EXPECT_EQ(greeter->Add(2, 40, &sum), S_OK);
    EXPECT_EQ(sum, 42);

    // Late-bound by dispid: arguments last first, numbers given as text.
    VARIANT args[2];
    VariantInit(&args[0]);
    args[0].vt = VT_BSTR;
    args[0].bstrVal = com::ToBstr("5");
    VariantInit(&args[1]);
    args[1].vt = VT_I2;
    args[1].iVal = 10;
    // DISPPARAMS is {arguments, named dispids, argument count, named count}. Arguments are stored
    // last-first, so args[1] (10) is the first parameter and args[0] ("5") the second. The server
    // converts the text, giving 10 + 5 = 15 as VT_I4.
    DISPPARAMS params{args, nullptr, 2, 0};
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(greeter->Invoke(DISPID_Greeter_Add, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                              &params, &result, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 15);
    // Only args[0] owns a BSTR; args[1] holds a plain short and needs no clearing.
    VariantClear(&args[0]);

    // Late-bound by name.
    OLECHAR name[] = u"greet";
    LPOLESTR names[] = {name};
    DISPID greet = 0;
    // The lower-case spelling must still map to DISPID_Greeter_Greet.
    ASSERT_EQ(greeter->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &greet), S_OK);
    EXPECT_EQ(greet, DISPID_Greeter_Greet);
    VARIANT who;
    VariantInit(&who);
    who.vt = VT_BSTR;
    who.bstrVal = com::ToBstr("K-line");
    DISPPARAMS one{&who, nullptr, 1, 0};
    ASSERT_EQ(greeter->Invoke(greet, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &one, &result,
                              nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(com::FromBstr(result.bstrVal), "Hello, K-line");
    // result and who both own BSTRs here and are freed before the object is released.
    VariantClear(&result);
    VariantClear(&who);

    // Release returns the new count, so 0 proves the test held the last reference. Only after that
    // may the server report that it can unload.
    EXPECT_EQ(greeter->Release(), 0u);
    EXPECT_EQ(CanUnloadNow(), S_OK);

    // A second creation reuses the loaded library.
    IGreeter* again = CreateByProgId();
    ASSERT_NE(again, nullptr);
    again->Release();
}

TEST_F(ServerTest, TwoSinksReceiveTheEvent) {
    ASSERT_EQ(RegisterServerLibrary(ServerPath().c_str()), S_OK);
    IGreeter* greeter = CreateByProgId();
    ASSERT_NE(greeter, nullptr);
    IConnectionPointContainer* container = nullptr;
    ASSERT_EQ(greeter->QueryInterface(IID_IConnectionPointContainer,
                                      reinterpret_cast<void**>(&container)),
              S_OK);
    IConnectionPoint* point = nullptr;
    ASSERT_EQ(container->FindConnectionPoint(DIID__IGreeterEvents, &point), S_OK);
    IConnectionPoint* none = nullptr;
    // Only the event interface has a connection point. Any other IID, even one the object
    // implements, gives CONNECT_E_NOCONNECTION.
    EXPECT_EQ(container->FindConnectionPoint(IID_IGreeter, &none), CONNECT_E_NOCONNECTION);

    // The two sinks are constructed differently; both must be accepted by Advise and both receive
    // each event.
    RecordingSink first(DIID__IGreeterEvents), second;
    DWORD c1 = 0, c2 = 0;
    ASSERT_EQ(point->Advise(&first, &c1), S_OK);
    ASSERT_EQ(point->Advise(&second, &c2), S_OK);
    com::Bstr name("World");
    com::Bstr greeting;
    ASSERT_EQ(greeter->Greet(name.get(), greeting.out()), S_OK);
    EXPECT_EQ(greeting.str(), "Hello, World");
    ASSERT_EQ(first.calls.size(), 1u);
    EXPECT_EQ(first.calls[0], "1:Hello, World");
    EXPECT_EQ(second.calls, first.calls);

    // After Unadvise(c1) only the second sink is called, so its count reaches 2 while the first
    // stays at 1. This also shows that c1 and c2 are distinct cookies.
    EXPECT_EQ(point->Unadvise(c1), S_OK);
    ASSERT_EQ(greeter->Greet(name.get(), greeting.out()), S_OK);
    EXPECT_EQ(first.calls.size(), 1u);
    EXPECT_EQ(second.calls.size(), 2u);
    EXPECT_EQ(point->Unadvise(c2), S_OK);
    // Zero counts show the connection point gave back every reference it took on the sinks.
    EXPECT_EQ(first.refs, 0);
    EXPECT_EQ(second.refs, 0);

    point->Release();
    container->Release();
    // A final count of 0 shows that the point and the container returned their references to the
    // object.
    EXPECT_EQ(greeter->Release(), 0u);
}

TEST_F(ServerTest, RefusedCallLeavesErrorInformation) {
    ASSERT_EQ(RegisterServerLibrary(ServerPath().c_str()), S_OK);
    IGreeter* greeter = CreateByProgId();
    ASSERT_NE(greeter, nullptr);
    ISupportErrorInfo* support = nullptr;
    ASSERT_EQ(greeter->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)),
              S_OK);
    // Rich error information is declared for IGreeter but not for IDispatch.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IGreeter), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
    support->Release();

    com::Bstr greeting;
    // A null name is refused. The description and source go to the thread's error object, which
    // GetErrorInfo(0, ...) then retrieves.
    EXPECT_EQ(greeter->Greet(nullptr, greeting.out()), DISP_E_EXCEPTION);
    IErrorInfo* info = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    com::Bstr description, source;
    info->GetDescription(description.out());
    info->GetSource(source.out());
    EXPECT_EQ(description.str(), "A name is needed");
    EXPECT_EQ(source.str(), "ComTest.Greeter.1");
    info->Release();

    // The same refusal through Invoke arrives in EXCEPINFO.
    VARIANT empty;
    VariantInit(&empty);
    empty.vt = VT_BSTR;
    // An empty BSTR is refused just like the null name above.
    empty.bstrVal = com::ToBstr("");
    DISPPARAMS one{&empty, nullptr, 1, 0};
    EXCEPINFO excep{};
    // No result variant is passed; the refusal comes back through EXCEPINFO, whose BSTRs
    // ClearExcepInfo frees.
    EXPECT_EQ(greeter->Invoke(DISPID_Greeter_Greet, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                              &one, nullptr, &excep, nullptr),
              DISP_E_EXCEPTION);
    EXPECT_EQ(com::FromBstr(excep.bstrDescription), "A name is needed");
    EXPECT_EQ(com::FromBstr(excep.bstrSource), "ComTest.Greeter.1");
    com::ClearExcepInfo(&excep);
    VariantClear(&empty);
    greeter->Release();
}

TEST_F(ServerTest, ActivationFailuresAreReported) {
    IUnknown* object = nullptr;
    // Nothing has been registered in this test's store yet, so the class is unknown.
    EXPECT_EQ(CoCreateInstance(CLSID_Greeter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"No.Such.Class", &clsid), CO_E_CLASSSTRING);
    // Registering a library file that does not exist fails with CO_E_DLLNOTFOUND.
    EXPECT_EQ(RegisterServerLibrary((home_ / "missing.so").c_str()), CO_E_DLLNOTFOUND);

    // A registration that points at a library that is not there.
    const std::string key = "CLSID\\" + com::GuidToString(CLSID_Greeter) + "\\InprocServer32";
    // Writing only the InprocServer32 default value is enough for activation to look up a library
    // path. A path to a missing file then fails with the same code as at registration.
    ASSERT_TRUE(registry::WriteString(HKEY_CLASSES_ROOT, key, "", (home_ / "gone.so").string()));
    EXPECT_EQ(CoCreateInstance(CLSID_Greeter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              CO_E_DLLNOTFOUND);
    // A bare name would be searched for on the library path: refused.
    ASSERT_TRUE(registry::WriteString(HKEY_CLASSES_ROOT, key, "", "libcom.so"));
    EXPECT_EQ(CoCreateInstance(CLSID_Greeter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              CO_E_DLLNOTFOUND);
    // object stays nullptr through each failed creation.
    EXPECT_EQ(object, nullptr);

    ASSERT_EQ(RegisterServerLibrary(ServerPath().c_str()), S_OK);
    IGreeter* greeter = nullptr;
    // The class does not implement IConnectionPoint, so creation fails with E_NOINTERFACE. The
    // pointer receives nothing and is never used.
    EXPECT_EQ(CoCreateInstance(CLSID_Greeter, nullptr, CLSCTX_INPROC_SERVER, IID_IConnectionPoint,
                               reinterpret_cast<void**>(&greeter)),
              E_NOINTERFACE);
    EXPECT_EQ(CanUnloadNow(), S_OK);  // the refused object is gone again
    testing_support::RecordingSink outer;
    // Passing an outer unknown asks for aggregation, which the class refuses. The sink only serves
    // as some IUnknown to pass.
    EXPECT_EQ(CoCreateInstance(CLSID_Greeter, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              CLASS_E_NOAGGREGATION);
}

// Each refusal keeps the words and code scripts read, and adds why, for -u as well.
TEST_F(ServerTest, RegsvrSaysWhyAServerWasNotRegistered) {
    const fs::path text = home_ / "notes.txt";
    std::ofstream(text) << "Notes, long enough for the loader to read an ELF header from them.\n";
    const fs::path missing = home_ / "missing.so";
    // Path of the tool's store under a row's config folder; the expected messages embed it.
    auto store = [this](const char* row) { return home_ / row / "ortaline" / "registry.ini"; };
    enum class Store { Absent, Unwritable, FolderIsAFile };
    // code is the HRESULT text the tool prints and reason is the detail after it. unregisterReason
    // replaces reason for -u only when it is not empty.
    struct Row {
        const char* name;  // also the row's config folder
        std::string library;
        Store store;
        const char* code;
        std::string reason;
        std::string unregisterReason;
    };
    const std::vector<Row> rows = {
        {"missing", missing.string(), Store::Absent, "0x8004F011",
         missing.string() + ": cannot open shared object file: No such file or directory", ""},
        {"text", text.string(), Store::Absent, "0x8004F011", text.string() + ": invalid ELF header",
         ""},
        {"no-entry-points", NOT_A_SERVER_PATH, Store::Absent, "0x800401F9",
         "the library has no DllRegisterServer entry point",
         "the library has no DllUnregisterServer entry point"},
        // A store that cannot grow (as on a full disk), for root too: the system's reason.
        {"unwritable", ServerPath(), Store::Unwritable, "0x80040201",
         "could not write the registration to " + store("unwritable").string() + ": File too large",
         "could not remove the registration from " + store("unwritable").string() +
             ": File too large"},
        // The store's own words for a store it cannot use (damaged ones alike).
        {"folder-is-a-file", ServerPath(), Store::FolderIsAFile, "0x80040201",
         "The settings store " + store("folder-is-a-file").string() +
             " cannot be read: Not a directory",
         ""},
    };
    // Each row uses its own config folder so the rows' stores never meet. SCOPED_TRACE tags each
    // failure with the row's name.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path config = home_ / row.name;
        const fs::path folder = config / "ortaline";
        std::string output;
        std::string limits;
        switch (row.store) {
            case Store::Absent:
                break;
            case Store::Unwritable:
                // Registered while it could be, so that -u has something to remove.
                ASSERT_EQ(RunRegsvr(config, "'" + row.library + "'", output), 0) << output;
                // ulimit -f 0 forbids growing any file. Ignoring SIGXFSZ makes such a write fail
                // with EFBIG ("File too large") instead of killing the tool, so the tool can
                // report that reason.
                limits = "ulimit -f 0; trap '' XFSZ;";
                break;
            case Store::FolderIsAFile:
                // A regular file where the store's folder belongs makes the store unusable, giving
                // "Not a directory".
                fs::create_directories(config);
                std::ofstream(folder) << "a file where the store's folder belongs\n";
                break;
        }
        for (const bool unregister : {false, true}) {
            const std::string reason =
                unregister && !row.unregisterReason.empty() ? row.unregisterReason : row.reason;
            // Example for the missing row with -u: "regsvr: unregistration of <missing path>
            // failed (0x8004F011): <missing path>: cannot open shared object file: No such file or
            // directory".
            const std::string expected =
                std::string("regsvr: ") + (unregister ? "unregistration" : "registration") +
                " of " + row.library + " failed (" + row.code + "): " + reason + "\n";
            // Every refusal exits with status 1, which callers can tell apart from the usage
            // status 2.
            EXPECT_EQ(
                RunRegsvr(config, (unregister ? "-u '" : "'") + row.library + "'", output, limits),
                1);
            EXPECT_EQ(output, expected);
        }
    }
    // The option without its library is no library named "-u".
    std::string output;
    // Exit status 2 marks a usage error, as against status 1 for a failed registration.
    EXPECT_EQ(RunRegsvr(home_, "-u", output), 2);
    EXPECT_EQ(output, "usage: regsvr [-u] <in-process server library>\n");
}

TEST(Guids, TextRoundTrip) {
    OLECHAR text[39];
    // The text needs 38 characters plus the terminator. The count returned includes the
    // terminator, so 39 is returned, and a 38-character buffer gets nothing and a return of 0.
    EXPECT_EQ(StringFromGUID2(IID_IDispatch, text, 39), 39);
    EXPECT_EQ(com::ToUtf8(text), "{00020400-0000-0000-C000-000000000046}");
    EXPECT_EQ(StringFromGUID2(IID_IDispatch, text, 38), 0);
    CLSID back{};
    // Lower-case hex is accepted on input, even though output is upper case.
    EXPECT_EQ(CLSIDFromString(u"{b196b286-bab4-101a-b69c-00aa00341d07}", &back), S_OK);
    EXPECT_EQ(back, IID_IConnectionPoint);
    // A digit too few and trailing text are both rejected with CO_E_CLASSSTRING.
    EXPECT_EQ(CLSIDFromString(u"{b196b286-bab4-101a-b69c-00aa00341d0}", &back), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromString(u"{b196b286-bab4-101a-b69c-00aa00341d07}x", &back), CO_E_CLASSSTRING);
}

}  // namespace
