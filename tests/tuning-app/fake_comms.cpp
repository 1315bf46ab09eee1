/*
 * Implements a scripted COM object for the comms interface that the session under test drives. The
 * factory made by FakeEcu::Factory creates one FakeComms per call, and each one keeps a reference
 * to the same FakeEcu, so that FakeEcu must outlive every object it hands out. Initialize,
 * GetProtocol, SendCommand and Close read their results from the script fields and append what
 * they were given to the records. The reference count starts at one for the pointer the factory
 * returns, and the final Release deletes the object and lowers alive. The members the session must
 * not call record a test failure instead of acting.
 */
#include "fake_comms.h"

#include <gtest/gtest.h>

#include "dravik/automation.h"

namespace dravik::testing {

namespace {

// Attaches a COM error description to the calling thread so the session can read the text behind a
// failing HRESULT. If CreateErrorInfo fails, nothing is set and the caller's HRESULT still goes
// out. Each char of the text becomes one UTF-16 unit, and the u16string keeps the terminating zero
// that SetDescription expects.
void SetErrorText(const std::string& text) {
    ICreateErrorInfo* create = nullptr;
    if (FAILED(CreateErrorInfo(&create))) return;
    std::u16string wide(text.begin(), text.end());
    create->SetDescription(wide.data());
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
        SetErrorInfo(0, info);
        info->Release();
    }
    create->Release();
}

// Builds a zero-based VT_I4 SAFEARRAY from the elements and wraps it in a VARIANT that owns it, so
// clearing the VARIANT frees the array. An empty vector gives a zero-length array, and the loop
// does not run.
VARIANT LongArray(const std::vector<std::int32_t>& elements) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(elements.size()));
    for (LONG i = 0; i < static_cast<LONG>(elements.size()); ++i) {
        // SafeArrayPutElement reads an element of the array's own type, so each value is copied
        // into a LONG first.
        LONG value = elements[static_cast<std::size_t>(i)];
        SafeArrayPutElement(array, &i, &value);
    }
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_I4;
    v.parray = array;
    return v;
}

class FakeComms final : public IBoschComms {
public:
    // created counts every object ever made and alive counts those not yet released to zero, so a
    // test can check that each link the session opened was let go.
    explicit FakeComms(FakeEcu& ecu) : m_ecu(ecu) {
        ++m_ecu.created;
        ++m_ecu.alive;
    }

    // All three interfaces are answered with the same pointer, and each successful query adds a
    // reference that the caller must release.
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IBoschComms) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    // The remaining count is read before delete, because the members are gone afterwards.
    ULONG Release() override {
        const ULONG left = --m_refs;
        if (left == 0) {
            --m_ecu.alive;
            delete this;
        }
        return left;
    }

    // Every late-bound entry point returns E_NOTIMPL; only the vtable members below act on the
    // script.
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    // The call is recorded before the result is checked, so failed attempts appear in
    // initializeCalls too. On failure, keyBytes is left untouched.
    HRESULT Initialize(LONG port, LONG baud, LONG address, VARIANT* keyBytes) override {
        m_ecu.initializeCalls.push_back({port, baud, address});
        if (FAILED(m_ecu.initializeResult)) {
            SetErrorText("Could not open port.");
            return m_ecu.initializeResult;
        }
        *keyBytes = LongArray({0x01, 0x8A});
        return S_OK;
    }
    HRESULT GetProtocol(Protocol* protocol) override {
        // On a scripted failure, *protocol is not written.
        if (FAILED(m_ecu.protocolResult)) return m_ecu.protocolResult;
        *protocol = static_cast<Protocol>(m_ecu.protocol);
        return S_OK;
    }
    // A message that is not an array records an empty byte list. Each element keeps only its low 8
    // bits, so 0x1FF is recorded as 0xFF. Queued answers come first, then respond; with neither,
    // the default Answer is Elements with no values, which replies with an empty array.
    HRESULT SendCommand(VARIANT message, VARIANT* reply) override {
        const Reply request = ReplyFromVariant(message);
        Bytes bytes;
        for (std::int32_t b : request.Elements().value_or(std::vector<std::int32_t>{})) {
            bytes.push_back(static_cast<std::uint8_t>(b));
        }
        m_ecu.sent.push_back(bytes);
        Answer answer;
        if (!m_ecu.answers.empty()) {
            answer = m_ecu.answers.front();
            m_ecu.answers.pop_front();
        } else if (m_ecu.respond) {
            answer = m_ecu.respond(bytes);
        }
        switch (answer.kind) {
            case Answer::Kind::Elements:
                *reply = LongArray(answer.elements);
                return S_OK;
            case Answer::Kind::NotAnArray:
                VariantInit(reply);
                return S_OK;
            case Answer::Kind::Failure:
                // A Failure with empty text sets no error information and only returns E_FAIL.
                if (!answer.errorText.empty()) SetErrorText(answer.errorText);
                return E_FAIL;
        }
        // Reached only for a kind outside the enum.
        return E_FAIL;
    }
    // closeCalls goes up and the closing hook runs before the scripted result is returned, even
    // when that result is a failure.
    HRESULT Close() override {
        ++m_ecu.closeCalls;
        if (m_ecu.closing) m_ecu.closing();
        return m_ecu.closeResult;
    }

    // Members the session must never call.
    HRESULT InitializeOld(LONG, LONG, LONG, VARIANT*) override { return Unexpected(); }
    HRESULT put_CableType(Cable) override { return Unexpected(); }
    HRESULT get_CableType(Cable*) override { return Unexpected(); }
    HRESULT put_InitializationAddressingMode(_INITIALIZATIONADDRESSINGMODE) override {
        return Unexpected();
    }
    HRESULT get_InitializationAddressingMode(_INITIALIZATIONADDRESSINGMODE*) override {
        return Unexpected();
    }
    HRESULT InitializeFast(LONG, LONG, VARIANT*) override { return Unexpected(); }
    HRESULT ChangeBaudRate(LONG, VARIANT_BOOL*) override { return Unexpected(); }
    HRESULT InitializeViaUART(LONG, LONG, LONG, VARIANT*) override { return Unexpected(); }
    HRESULT InitializeFast2(LONG, LONG, LONG, LONG, VARIANT*) override { return Unexpected(); }
    HRESULT get_InterByteReadPause(LONG*) override { return Unexpected(); }
    HRESULT put_InterByteReadPause(LONG) override { return Unexpected(); }
    HRESULT get_InterByteWritePause(LONG*) override { return Unexpected(); }
    HRESULT put_InterByteWritePause(LONG) override { return Unexpected(); }
    HRESULT get_AddressingMode(_ADDRESSINGMODE*) override { return Unexpected(); }
    HRESULT put_AddressingMode(_ADDRESSINGMODE) override { return Unexpected(); }

private:
    // A private destructor leaves Release as the only way to delete the object.
    ~FakeComms() = default;
    static HRESULT Unexpected() {
        // A non-fatal gtest failure marks the test failed but lets it go on, and the session sees
        // E_UNEXPECTED.
        ADD_FAILURE_AT(__FILE__, __LINE__) << "the session called a member it must not use";
        return E_UNEXPECTED;
    }

    FakeEcu& m_ecu;
    // One reference for the pointer that the factory stores in *comms.
    ULONG m_refs = 1;
};

}  // namespace

bcClass::CommsFactory FakeEcu::Factory() {
    // The lambda captures this, so the FakeEcu must outlive the factory and every object made
    // through it.
    return [this](IBoschComms** comms) -> HRESULT {
        *comms = nullptr;
        if (FAILED(createResult)) return createResult;
        *comms = new FakeComms(*this);
        return S_OK;
    };
}

}  // namespace dravik::testing
