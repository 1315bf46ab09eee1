// The BoschComms object as a client sees it: refusals in order, status texts and levels,
// error information, properties, Close and the port-failure boundary.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>

#include "BoschComms.h"
#include "Guarded.h"
#include "RequestBytes.h"
#include "clock/clock.h"
#include "core_ports.h"
#include "core_support.h"
#include "ftdi/device_choice.h"
#include "registry/registry.h"
#include "serial/device_map.h"

namespace {

using core_test::StatusEvent;

// The refusal text for request shapes SendCommand cannot read as bytes: double and variant arrays,
// strings and by-reference arrays. A single text serves as both the status and the error
// description.
constexpr const char* kNotParsable =
    "Invalid message: Not in a parsable format. Must be Long, Short, or Byte, or array of Bytes";

// Each test gets a fresh BoschComms with one status sink advised, on a simulated clock, with its
// own per-user settings store.
class CommsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Nothing answers behind these, and no test here reaches a real port or cable.
        for (const char* port : {"COM250", ftdi::kUsbDeviceValue}) {
            // Both the serial port used here and the USB cable map to an unplugged simulated
            // device, so any attempt to open either fails.
            ASSERT_TRUE(registry::WriteString(HKEY_CURRENT_USER, serial::kDeviceMapKey, port,
                                              "sim:unplugged"));
        }
        comms = new BoschComms;
        // The cookie is kept so a test can unadvise this sink later.
        cookie = core_test::Advise(static_cast<IBoschComms*>(comms), &sink);
        // This clears any error information left by earlier code, so each later TakeError sees
        // only what this test produced.
        core_test::TakeError();
    }
    void TearDown() override {
        // Release below can still send status events such as "Closing serial port", and a test's
        // handler captures locals that no longer exist.
        sink.onEvent = nullptr;  // its captures are gone by now
        // This frees any array a call returned in result.
        VariantClear(&result);
        comms->Release();
    }

    // Gives the object a port that looks open and marks the ECU initialised.
    core_test::ProgrammablePort* InitialisedWithPort() {
        // The pointer is assigned without freeing the old one, so call this only while m_pPort is
        // null: on a fresh object or after Close.
        auto* port = new core_test::ProgrammablePort;
        comms->m_pPort = port;
        // Setting the flag directly skips the wake-up, so SendCommand gets past its "ECU not
        // initialized" check.
        comms->m_bEcuInitialized = 1;
        return port;
    }

    // A port failure in the middle of a wake-up: a failed call with the port's error as its
    // last Severe text and as the error information, and no initialised ECU.
    void ExpectWakeUpEndedByPortError() {
        EXPECT_EQ(comms->m_bEcuInitialized, 0);
        ASSERT_FALSE(sink.events.empty());
        EXPECT_EQ(sink.events.back().level, Severe);
        // rfind with position 0 matches only at the start, so this checks the text begins with the
        // prefix.
        EXPECT_EQ(sink.events.back().text.rfind("Serial port error: ", 0), 0u)
            << sink.events.back().text;
        // The error description must repeat the last Severe status text word for word.
        EXPECT_EQ(core_test::TakeError().description, sink.events.back().text);
    }

    // SendCommand must refuse with a Severe status and the given error text.
    void ExpectRefused(VARIANT message, const std::string& status, const std::string& error,
                       LONG level = Severe) {
        // Only this call's events are compared, so earlier ones are dropped.
        sink.events.clear();
        EXPECT_EQ(comms->SendCommand(message, &result), DISP_E_EXCEPTION);
        // A refusal leaves the output untouched, so it stays VT_EMPTY.
        EXPECT_EQ(result.vt, VT_EMPTY);
        // Exactly one status event is allowed, at the given level.
        EXPECT_EQ(sink.events, (std::vector<StatusEvent>{{status, level}}));
        // The error description is checked on its own because it can differ from the status text,
        // for example the short "Message value out of range.".
        EXPECT_EQ(core_test::TakeError().description, error);
    }

    platform::SimulatedClock clock;
    // While scoped lives, the object reads the simulated clock, so no test here waits in real
    // time.
    platform::ScopedClock scoped{clock};
    // Settings written during the test go to a temporary store, which is where the device map
    // entries from SetUp land.
    core_test::TempConfigHome home;
    core_test::StatusSink sink;
    BoschComms* comms = nullptr;
    DWORD cookie = 0;
    VARIANT result{};
};

// With no port the refusal comes before the message is looked at, and it produces no status event,
// only error information.
TEST_F(CommsTest, SendCommandOnFreshObjectNeedsAPortFirst) {
    VARIANT message;
    VariantInit(&message);
    message.vt = VT_BSTR;  // not even looked at
    EXPECT_EQ(comms->SendCommand(message, &result), DISP_E_EXCEPTION);
    EXPECT_EQ(result.vt, VT_EMPTY);
    EXPECT_TRUE(sink.events.empty());
    const auto error = core_test::TakeError();
    EXPECT_EQ(error.description, "No Port Specified");
    EXPECT_EQ(error.source, "Ortaline.BoschComms.1");

    // Choosing a cable creates a port, so the next refusal moves one step further, to the ECU
    // check.
    ASSERT_EQ(comms->put_CableType(SerialPortConnection), S_OK);
    EXPECT_EQ(sink.events,
              (std::vector<StatusEvent>{{"Setting connection type: Serial Port", Info}}));
    ExpectRefused(message, "Cannot send Command. ECU not initialized",
                  "Cannot send Command. ECU not initialized");
}

TEST_F(CommsTest, SendCommandRefusesUnusableRequests) {
    InitialisedWithPort();

    // The arguments are the element type, the lower bound and the values. 256 is 0x100, one past
    // the byte range.
    VARIANT wide = core_test::ArrayVariant(VT_I2, 0, {256});
    ExpectRefused(wide,
                  "Message value out of range (0x100) at array index (0). Valid range is (0x00) "
                  "- (0xFF)",
                  "Message value out of range.");
    VariantClear(&wide);
    // The index in the text is the array's own: lower bound 1 plus position 1 gives index (2) for
    // 300, which is 0x12c.
    VARIANT fromOne = core_test::ArrayVariant(VT_I4, 1, {5, 300});
    ExpectRefused(fromOne,
                  "Message value out of range (0x12c) at array index (2). Valid range is (0x00) "
                  "- (0xFF)",
                  "Message value out of range.");
    VariantClear(&fromOne);

    VARIANT scalar;
    VariantInit(&scalar);
    scalar.vt = VT_I4;
    scalar.lVal = 300;
    ExpectRefused(scalar, "Message value out of range (0x12c). Valid range is (0x00) - (0xFF)",
                  "Message value out of range");
    scalar.vt = VT_I2;
    scalar.iVal = -1;  // sign-extended
    // -1 in 16 bits is sign-extended to 32 bits, so the text shows 0xffffffff, not 0xffff.
    ExpectRefused(scalar, "Message value out of range (0xffffffff). Valid range is (0x00) - (0xFF)",
                  "Message value out of range");

    SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    VARIANT twoDims;
    VariantInit(&twoDims);
    twoDims.vt = VT_ARRAY | VT_UI1;
    // A 2 by 2 byte array is refused on its dimension count before any element is read.
    twoDims.parray = SafeArrayCreate(VT_UI1, 2, bounds);
    ExpectRefused(twoDims, "Invalid number of dimensions. Must be 1",
                  "Invalid number of dimensions. Must be 1");
    VariantClear(&twoDims);

    // The value 1 would fit in a byte, but a double array is refused on its type alone.
    VARIANT doubles = core_test::ArrayVariant(VT_R8, 0, {1});
    ExpectRefused(doubles, kNotParsable, kNotParsable);
    VariantClear(&doubles);

    VARIANT variants;
    VariantInit(&variants);
    variants.vt = VT_ARRAY | VT_VARIANT;
    // A variant array with one element is not parsable, yet with no elements it gives "Empty
    // message", so emptiness is checked before the element type.
    variants.parray = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    ExpectRefused(variants, kNotParsable, kNotParsable);
    VariantClear(&variants);

    com::Bstr text("1A");
    VARIANT bstr;
    VariantInit(&bstr);
    bstr.vt = VT_BSTR;
    bstr.bstrVal = text.get();
    // The text is not parsed as hex: every BSTR request is refused.
    ExpectRefused(bstr, kNotParsable, kNotParsable);

    VARIANT bytes = core_test::ArrayVariant(VT_UI1, 0, {0x1A});
    VARIANT byRef;
    VariantInit(&byRef);
    byRef.vt = VT_BYREF | VT_ARRAY | VT_UI1;
    // byRef only borrows the pointer held in bytes, so bytes alone is cleared afterwards. Refused
    // although the array behind it holds a valid byte.
    byRef.pparray = &bytes.parray;
    ExpectRefused(byRef, kNotParsable, kNotParsable);
    VariantClear(&bytes);

    VARIANT empty = core_test::ArrayVariant(VT_UI1, 0, {});
    // An empty request is refused at Warning, not Severe.
    ExpectRefused(empty, "Empty message", "Empty message", Warning);
    VariantClear(&empty);
    // Nothing is read from an empty array, whatever its elements would be.
    VARIANT noVariants;
    VariantInit(&noVariants);
    noVariants.vt = VT_ARRAY | VT_VARIANT;
    noVariants.parray = SafeArrayCreateVector(VT_VARIANT, 0, 0);
    ExpectRefused(noVariants, "Empty message", "Empty message", Warning);
    VariantClear(&noVariants);
}

TEST(CoreRequestBytes, IntegerElementsAreTakenZeroExtended) {
    // The lambda takes ownership of the variant and clears it. It returns an empty vector on any
    // refusal, so a refused request and an empty reply look the same here.
    const auto read = [](VARIANT v) {
        CByteArray bytes;
        auto refusal = ortaline::ReadRequestBytes(v, bytes);
        VariantClear(&v);
        return refusal ? std::vector<BYTE>{} : bytes.Vector();
    };
    EXPECT_EQ(read(core_test::ArrayVariant(VT_UI1, 0, {0x1A, 0x9B})),
              (std::vector<BYTE>{0x1A, 0x9B}));
    // Array elements are zero-extended: -1 as an 8-bit element reads as 0xFF and is accepted.
    EXPECT_EQ(read(core_test::ArrayVariant(VT_I1, 0, {-1, 3})), (std::vector<BYTE>{0xFF, 0x03}));
    // A lower bound of 5 changes nothing about the values read.
    EXPECT_EQ(read(core_test::ArrayVariant(VT_UINT, 5, {0, 255})), (std::vector<BYTE>{0, 255}));

    VARIANT scalar;
    VariantInit(&scalar);
    scalar.vt = VT_I4;
    scalar.lVal = 9;
    EXPECT_EQ(read(scalar), (std::vector<BYTE>{9}));

    CByteArray bytes;
    VARIANT wide = core_test::ArrayVariant(VT_I2, 0, {-1});
    // -1 as a 16-bit element zero-extends to 0xFFFF, which is out of range.
    ASSERT_TRUE(ortaline::ReadRequestBytes(wide, bytes).has_value());  // 0xFFFF
    VariantClear(&wide);
    VARIANT i8 = core_test::ArrayVariant(VT_I8, 0, {1});
    // A 64-bit element type is refused.
    EXPECT_TRUE(ortaline::ReadRequestBytes(i8, bytes).has_value());
    VariantClear(&i8);
    // The same bytes object took both refused requests and is still empty, so a refusal adds
    // nothing to the output.
    EXPECT_TRUE(bytes.IsEmpty());
}

// Every integer type a request may come in, as a scalar and as array elements: signed
// scalars are sign-extended, array elements of every width zero-extended.
TEST(CoreRequestBytes, EveryIntegerTypeAsScalarAndAsArrayElement) {
    // One row per integer type: its all-ones value and the 32-bit number each read should report.
    struct Case {
        VARTYPE vt;
        LONGLONG allOnes;         // every bit of the type set
        std::uint32_t asScalar;   // what the scalar reads as
        std::uint32_t asElement;  // what an array element reads as
    };
    // Signed scalars sign-extend to 0xFFFFFFFF, so only VT_UI1 passes as a scalar. Elements keep
    // their own width, so both VT_I1 and VT_UI1 pass as elements.
    const Case cases[] = {
        {VT_I1, -1, 0xFFFFFFFF, 0xFF},
        {VT_UI1, 0xFF, 0xFF, 0xFF},
        {VT_I2, -1, 0xFFFFFFFF, 0xFFFF},
        {VT_UI2, 0xFFFF, 0xFFFF, 0xFFFF},
        {VT_I4, -1, 0xFFFFFFFF, 0xFFFFFFFF},
        {VT_INT, -1, 0xFFFFFFFF, 0xFFFFFFFF},
        {VT_UI4, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
        {VT_UINT, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    // %.2x prints at least two lowercase hex digits: 0xFF becomes "(0xff)" and 0xFFFF becomes
    // "(0xffff)".
    const auto hex = [](std::uint32_t v) {
        char text[16];
        std::snprintf(text, sizeof text, "(0x%.2x)", v);
        return std::string(text);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vt);
        VARIANT scalar;
        VariantInit(&scalar);
        scalar.vt = c.vt;
        // Writing the whole 64-bit member sets every narrower member too, so each type reads 42.
        scalar.llVal = 0x2A;
        CByteArray bytes;
        EXPECT_FALSE(ortaline::ReadRequestBytes(scalar, bytes).has_value());
        EXPECT_EQ(bytes.Vector(), (std::vector<BYTE>{0x2A}));

        bytes.RemoveAll();
        // For VT_I2 this makes the 16-bit member -1, which reads as 0xFFFFFFFF once sign-extended.
        scalar.llVal = c.allOnes;
        auto refusal = ortaline::ReadRequestBytes(scalar, bytes);
        // Only the all-ones byte scalar fits.
        if (c.asScalar == 0xFF) {
            EXPECT_FALSE(refusal.has_value());
            EXPECT_EQ(bytes.Vector(), (std::vector<BYTE>{0xFF}));
        } else {
            ASSERT_TRUE(refusal.has_value());
            EXPECT_EQ(refusal->status, "Message value out of range " + hex(c.asScalar) +
                                           ". Valid range is (0x00) - (0xFF)");
            EXPECT_EQ(refusal->error, "Message value out of range");
        }

        bytes.RemoveAll();
        VARIANT array = core_test::ArrayVariant(c.vt, 0, {0x2A, c.allOnes});
        refusal = ortaline::ReadRequestBytes(array, bytes);
        VariantClear(&array);
        // With elements zero-extended, the 8-bit types pass and every wider type fails on its
        // second element.
        if (c.asElement == 0xFF) {
            EXPECT_FALSE(refusal.has_value());
            EXPECT_EQ(bytes.Vector(), (std::vector<BYTE>{0x2A, 0xFF}));
        } else {
            ASSERT_TRUE(refusal.has_value());
            // Index (1) because the array starts at 0 and the bad value is second.
            EXPECT_EQ(refusal->status, "Message value out of range " + hex(c.asElement) +
                                           " at array index (1). Valid range is (0x00) - (0xFF)");
            EXPECT_EQ(refusal->error, "Message value out of range.");
        }
    }
}

TEST(CoreRequestBytes, ArraysOfOtherNarrowTypesAreReadAsTheirBits) {
    CByteArray bytes;
    // VARIANT_FALSE is zero in every bit, so two of them read as two zero bytes.
    VARIANT flags = core_test::ArrayVariant(VT_BOOL, 0, {VARIANT_FALSE, VARIANT_FALSE});
    EXPECT_FALSE(ortaline::ReadRequestBytes(flags, bytes).has_value());
    VariantClear(&flags);
    EXPECT_EQ(bytes.Vector(), (std::vector<BYTE>{0, 0}));

    bytes.RemoveAll();
    flags = core_test::ArrayVariant(VT_BOOL, 3, {VARIANT_FALSE, VARIANT_TRUE});
    auto refusal = ortaline::ReadRequestBytes(flags, bytes);
    VariantClear(&flags);
    ASSERT_TRUE(refusal.has_value());
    // VARIANT_TRUE has all 16 bits set, read as 0xffff. With a lower bound of 3, the second
    // element is index (4).
    EXPECT_EQ(refusal->status,
              "Message value out of range (0xffff) at array index (4). Valid range is (0x00) - "
              "(0xFF)");

    VARIANT reals;
    VariantInit(&reals);
    reals.vt = VT_ARRAY | VT_R4;
    reals.parray = SafeArrayCreateVector(VT_R4, 0, 1);
    LONG at = 0;
    float one = 1.0f;
    SafeArrayPutElement(reals.parray, &at, &one);
    refusal = ortaline::ReadRequestBytes(reals, bytes);
    VariantClear(&reals);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->error, "Message value out of range.");
    // The float 1.0 is read as its raw bit pattern, not as the number 1, so it is out of range
    // rather than unparsable.
    EXPECT_NE(refusal->status.find("(0x3f800000)"), std::string::npos) << refusal->status;

    // Strings hold pointers, not values: refused, even when pointer-sized cells were narrow.
    VARIANT strings;
    VariantInit(&strings);
    strings.vt = VT_ARRAY | VT_BSTR;
    strings.parray = SafeArrayCreateVector(VT_BSTR, 0, 1);
    refusal = ortaline::ReadRequestBytes(strings, bytes);
    VariantClear(&strings);
    ASSERT_TRUE(refusal.has_value());
    // BSTR arrays take the unparsable text, not a range error.
    EXPECT_EQ(refusal->error, kNotParsable);
}

// Stands in for the exchange routine of the current protocol.
class ScriptedComms : public BoschComms {
public:
    // The frame the object handed to the exchange routine, recorded only when the exchange
    // succeeds.
    std::vector<BYTE> sentFrame;
    // The bytes appended to the output array on success.
    std::vector<BYTE> reply;
    // When set, the exchange throws a serial exception, as a port failure in the middle of an
    // exchange would.
    bool throwPortFailure = false;
    // A failing HRESULT here makes the exchange return it after writing a partial reply.
    HRESULT failWith = S_OK;

    // The signature matches ExchangeRoutine so the object's exchange pointer can be aimed at it.
    // The unnamed parameters are ignored.
    HRESULT FakeExchange(const BYTE* frame, std::int32_t size, CByteArray&, CByteArray& out, bool) {
        if (throwPortFailure) ThrowSerialException(ERROR_DEVICE_NOT_CONNECTED);
        if (FAILED(failWith)) {
            out.Add(0x7F);  // a partial reply must not reach the client
            return failWith;
        }
        sentFrame.assign(frame, frame + size);
        for (BYTE b : reply) out.Add(b);
        return S_OK;
    }
};

// The fixture skips the wake-up by setting the fields it would set, and swaps in the scripted
// exchange. No port is ever opened here.
class SendCommandPath : public ::testing::Test {
protected:
    void SetUp() override {
        comms = new ScriptedComms;
        core_test::Advise(static_cast<IBoschComms*>(comms), &sink);
        comms->m_pPort = new core_test::ProgrammablePort;
        comms->m_bEcuInitialized = 1;
        // Set so the test can watch a successful send clear it and a failed one leave it alone.
        comms->m_bJustInitialized = 1;
        // These are the message options a wake-up sets, which makes the message configured.
        comms->m_pMessage->SetOptions(false, false, true, false, true);
        // The member pointer is cast to the base routine type, so SendCommand's exchange call
        // lands in FakeExchange.
        comms->m_pfnExchange = static_cast<ExchangeRoutine>(&ScriptedComms::FakeExchange);
    }
    void TearDown() override {
        VariantClear(&result);
        comms->Release();
    }

    platform::SimulatedClock clock;
    platform::ScopedClock scoped{clock};
    core_test::StatusSink sink;
    ScriptedComms* comms = nullptr;
    VARIANT result{};
};

TEST_F(SendCommandPath, ReplyComesBackAsLongArrayFromZero) {
    comms->reply = {0x5A, 0x9B, 0xFF};
    VARIANT message = core_test::ArrayVariant(VT_UI1, 0, {0x1A, 0x9B});
    ASSERT_EQ(comms->SendCommand(message, &result), S_OK);
    VariantClear(&message);

    // The frame is the byte count, the bytes and a sum byte: 0x02 + 0x1A + 0x9B = 0xB7.
    EXPECT_EQ(comms->sentFrame, (std::vector<BYTE>{0x02, 0x1A, 0x9B, 0xB7}));
    ASSERT_EQ(result.vt, VT_ARRAY | VT_I4);
    LONG lower = -1, upper = -1;
    SafeArrayGetLBound(result.parray, 1, &lower);
    SafeArrayGetUBound(result.parray, 1, &upper);
    EXPECT_EQ(lower, 0);
    // A three-byte reply gives a Long array indexed 0 to 2.
    EXPECT_EQ(upper, 2);
    for (LONG i = 0; i <= upper; ++i) {
        LONG value = 0;
        SafeArrayGetElement(result.parray, &i, &value);
        // Each reply byte is returned as its unsigned value, so 0xFF comes back as 255.
        EXPECT_EQ(value, comms->reply[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(comms->m_bJustInitialized, 0);

    VARIANT scalar;
    VariantInit(&scalar);
    scalar.vt = VT_I4;
    scalar.lVal = 9;
    VariantClear(&result);
    ASSERT_EQ(comms->SendCommand(scalar, &result), S_OK);
    // The same layout for a scalar: count 1, byte 9, sum 0x01 + 0x09 = 0x0A.
    EXPECT_EQ(comms->sentFrame, (std::vector<BYTE>{0x01, 0x09, 0x0A}));
}

TEST_F(SendCommandPath, FailedExchangeResultIsReturnedUnchanged) {
    comms->failWith = static_cast<HRESULT>(0x80004005);
    VARIANT message = core_test::ArrayVariant(VT_UI1, 0, {0x3E});
    // The exchange's own HRESULT is passed through, not turned into DISP_E_EXCEPTION.
    EXPECT_EQ(comms->SendCommand(message, &result), static_cast<HRESULT>(0x80004005));
    VariantClear(&message);
    // The partial 0x7F reply is dropped, so the output stays empty.
    EXPECT_EQ(result.vt, VT_EMPTY);
    // Both flags survive a failed exchange.
    EXPECT_EQ(comms->m_bJustInitialized, 1);
    EXPECT_EQ(comms->m_bEcuInitialized, 1);
}

TEST_F(SendCommandPath, PortFailureMidExchangeEndsAsSevereErrorNotException) {
    comms->throwPortFailure = true;
    VARIANT message;
    VariantInit(&message);
    message.vt = VT_UI1;
    message.bVal = 0x10;
    // The thrown port failure is caught inside SendCommand and becomes an ordinary failed call.
    EXPECT_EQ(comms->SendCommand(message, &result), DISP_E_EXCEPTION);
    EXPECT_EQ(result.vt, VT_EMPTY);
    ASSERT_FALSE(sink.events.empty());
    const StatusEvent last = sink.events.back();
    EXPECT_EQ(last.level, Severe);
    EXPECT_EQ(last.text.rfind("Serial port error: ", 0), 0u) << last.text;
    // The text carries more than the prefix, that is, the port's own error description.
    EXPECT_GT(last.text.size(), std::string("Serial port error: ").size());
    EXPECT_EQ(core_test::TakeError().description, last.text);
    EXPECT_EQ(comms->m_bJustInitialized, 1);

    // The object is still usable: Close works and a new port can be chosen.
    EXPECT_EQ(comms->Close(), S_OK);
    // Close frees the port and clears the pointer.
    EXPECT_EQ(comms->m_pPort, nullptr);
    EXPECT_EQ(comms->put_CableType(SerialPortConnection), S_OK);
}

// Bounds at the ends of the index range: the element count is the array's own, the indices
// run on in 64 bits, early-bound and through Invoke alike.
TEST_F(CommsTest, ArraysAtTheEndsOfTheIndexRange) {
    InitialisedWithPort();
    // The data is written through SafeArrayAccessData because these elements' indices can pass the
    // LONG maximum, where SafeArrayPutElement could not reach them.
    auto vector = [](VARTYPE vt, LONG lower, const std::vector<std::uint16_t>& values) {
        VARIANT v;
        VariantInit(&v);
        v.vt = static_cast<VARTYPE>(VT_ARRAY | vt);
        v.parray = SafeArrayCreateVector(vt, lower, static_cast<ULONG>(values.size()));
        void* data = nullptr;
        SafeArrayAccessData(v.parray, &data);
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (vt == VT_UI1) static_cast<BYTE*>(data)[i] = static_cast<BYTE>(values[i]);
            if (vt == VT_I2) static_cast<SHORT*>(data)[i] = static_cast<SHORT>(values[i]);
        }
        SafeArrayUnaccessData(v.parray);
        return v;
    };
    constexpr LONG kLowest = std::numeric_limits<LONG>::min();
    constexpr LONG kHighest = std::numeric_limits<LONG>::max();

    // An empty array at the lowest bound is still just an empty message.
    VARIANT empty = vector(VT_UI1, kLowest, {});
    ExpectRefused(empty, "Empty message", "Empty message", Warning);
    // The fields are the argument array, no named-argument ids, one argument and no named
    // arguments.
    DISPPARAMS params{&empty, nullptr, 1, 0};
    sink.events.clear();
    // Dispatch id 3 reaches SendCommand through Invoke and gives the same single Warning.
    EXPECT_EQ(comms->Invoke(3 /* SendCommand */, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                            &params, &result, nullptr, nullptr),
              DISP_E_EXCEPTION);
    EXPECT_EQ(sink.events, (std::vector<StatusEvent>{{"Empty message", Warning}}));
    VariantClear(&empty);

    // Bytes whose indices run past the highest 32-bit index are bytes all the same.
    VARIANT high = vector(VT_UI1, kHighest, {0x1A, 0x9B});
    // Both bytes, at indices 2147483647 and 2147483648, are read without complaint, so the refusal
    // comes from the next check, the unconfigured message.
    ExpectRefused(high, "No information available on message formats",
                  "No information available on message formats");
    VariantClear(&high);
    VARIANT wide = vector(VT_I2, kHighest, {0x1A, 0x9B, 0x100});
    // The third element sits at 2147483647 + 2 = 2147483649, printed without wrapping to a
    // negative 32-bit index.
    ExpectRefused(wide,
                  "Message value out of range (0x100) at array index (2147483649). Valid range "
                  "is (0x00) - (0xFF)",
                  "Message value out of range.");
    VariantClear(&wide);
}

TEST_F(CommsTest, CableTypeChoicesAndRefusals) {
    // An unsupported cable gives a Warning and E_NOTIMPL but sets no error information, and the
    // serial default stays.
    EXPECT_EQ(comms->put_CableType(ParallelPortConnection), E_NOTIMPL);
    EXPECT_EQ(sink.events,
              (std::vector<StatusEvent>{
                  {"Setting cable type: Only SerialPort is currently supported", Warning}}));
    EXPECT_FALSE(core_test::TakeError().present);
    Cable cable{};
    ASSERT_EQ(comms->get_CableType(&cable), S_OK);
    EXPECT_EQ(cable, SerialPortConnection);
    EXPECT_EQ(comms->m_pPort, nullptr);

    sink.events.clear();
    ASSERT_EQ(comms->put_CableType(USBPortConnection), S_OK);
    EXPECT_EQ(sink.events, (std::vector<StatusEvent>{{"Setting connection type: USB Port", Info}}));
    ASSERT_NE(comms->m_pPort, nullptr);
    // Choosing USB creates a port at once, named "USB".
    EXPECT_STREQ(comms->m_pPort->GetPortName(), "USB");
    comms->get_CableType(&cable);
    EXPECT_EQ(cable, USBPortConnection);

    // An open port must be closed before the cable changes.
    delete comms->m_pPort;
    // The scripted port looks open, which is what the refusal below needs.
    comms->m_pPort = new core_test::ProgrammablePort;
    CPort* open = comms->m_pPort;
    sink.events.clear();
    EXPECT_EQ(comms->put_CableType(USBPortConnection), DISP_E_EXCEPTION);
    const char* text = "Setting cable type: The current connection must be closed first";
    EXPECT_EQ(sink.events, (std::vector<StatusEvent>{{text, Severe}}));
    EXPECT_EQ(core_test::TakeError().description, text);
    // The refusal keeps the very same port object.
    EXPECT_EQ(comms->m_pPort, open);
}

TEST_F(CommsTest, CableTypeTakesItsValueAfterItsText) {
    std::vector<Cable> seen;
    std::vector<std::string> ports;
    // The handler runs while the status text is being sent, so it sees the state at that moment.
    sink.onEvent = [&](const StatusEvent&) {
        Cable cable{};
        comms->get_CableType(&cable);
        seen.push_back(cable);
        ports.emplace_back(comms->m_pPort != nullptr ? comms->m_pPort->GetPortName() : "");
    };
    ASSERT_EQ(comms->put_CableType(USBPortConnection), S_OK);
    // During the text the old cable type is still reported, yet the new USB port already exists.
    EXPECT_EQ(seen, (std::vector<Cable>{SerialPortConnection}));
    EXPECT_EQ(ports, (std::vector<std::string>{"USB"}));  // never a deleted port
    ASSERT_EQ(comms->put_CableType(SerialPortConnection), S_OK);
    EXPECT_EQ(seen, (std::vector<Cable>{SerialPortConnection, USBPortConnection}));
    Cable cable{};
    comms->get_CableType(&cable);
    EXPECT_EQ(cable, SerialPortConnection);
}

TEST_F(CommsTest, AddressingModeNeedsAConfiguredMessage) {
    _ADDRESSINGMODE mode = NoAddressing;
    EXPECT_EQ(comms->get_AddressingMode(&mode), DISP_E_EXCEPTION);
    // A failing read still writes UnknownAddressingMode to the out value.
    EXPECT_EQ(mode, UnknownAddressingMode);
    const char* text = "No information available on message formats";
    EXPECT_EQ(sink.events, (std::vector<StatusEvent>{{text, Severe}}));
    EXPECT_EQ(core_test::TakeError().description, text);

    sink.events.clear();
    // Setting a valid mode works even before the message is configured, unlike reading it.
    EXPECT_EQ(comms->put_AddressingMode(FunctionalAddressing), S_OK);
    EXPECT_EQ(comms->put_AddressingMode(UnknownAddressingMode), DISP_E_EXCEPTION);
    EXPECT_EQ(comms->put_AddressingMode(static_cast<_ADDRESSINGMODE>(-1)), DISP_E_EXCEPTION);
    EXPECT_EQ(sink.events, (std::vector<StatusEvent>{{"Setting Functional Addressing mode", Info},
                                                     {"Invalid addressing mode", Warning},
                                                     {"Invalid addressing mode", Warning}}));
    // After two refusals, the error information holds the text of the last one.
    EXPECT_EQ(core_test::TakeError().description, "Invalid addressing mode");

    comms->m_pMessage->SetOptions(false, false, true, false, true);  // as a wake-up does
    comms->put_AddressingMode(CARBExceptionMode);
    ASSERT_EQ(comms->get_AddressingMode(&mode), S_OK);
    EXPECT_EQ(mode, CARBExceptionMode);
}

TEST_F(CommsTest, SimplePropertiesAndTheirTexts) {
    EXPECT_EQ(comms->put_InitializationAddressingMode(SevenBit), S_OK);
    EXPECT_EQ(
        comms->put_InitializationAddressingMode(static_cast<_INITIALIZATIONADDRESSINGMODE>(3)),
        DISP_E_EXCEPTION);
    EXPECT_EQ(core_test::TakeError().description, "Incorrect Initialization addressing mode");
    EXPECT_EQ(comms->put_InitializationAddressingMode(EightBit), S_OK);
    // A negative pause is stored and read back unchanged: no range check applies.
    EXPECT_EQ(comms->put_InterByteReadPause(-7), S_OK);
    EXPECT_EQ(comms->put_InterByteWritePause(5), S_OK);
    EXPECT_EQ(sink.events,
              (std::vector<StatusEvent>{{"Setting Initialization addressing type: 7-bit", Info},
                                        {"Incorrect Initialization addressing mode", Warning},
                                        {"Setting Initialization addressing type: 8-bit", Info},
                                        {"Setting interbyte read time: -7", Info},
                                        {"Setting interbyte write time: 5", Info}}));
    LONG pause = 0;
    comms->get_InterByteReadPause(&pause);
    EXPECT_EQ(pause, -7);
    _INITIALIZATIONADDRESSINGMODE init{};
    comms->get_InitializationAddressingMode(&init);
    EXPECT_EQ(init, EightBit);
    Protocol protocol{};
    ASSERT_EQ(comms->GetProtocol(&protocol), S_OK);
    // A fresh object reports KWP2000.
    EXPECT_EQ(protocol, KWP2000);
}

TEST_F(CommsTest, NullOutPointersAreRefused) {
    EXPECT_EQ(comms->get_CableType(nullptr), E_POINTER);
    EXPECT_EQ(comms->get_InitializationAddressingMode(nullptr), E_POINTER);
    EXPECT_EQ(comms->get_InterByteReadPause(nullptr), E_POINTER);
    EXPECT_EQ(comms->get_InterByteWritePause(nullptr), E_POINTER);
    EXPECT_EQ(comms->get_AddressingMode(nullptr), E_POINTER);
    EXPECT_EQ(comms->GetProtocol(nullptr), E_POINTER);
    EXPECT_EQ(comms->ChangeBaudRate(9600, nullptr), E_POINTER);
    VARIANT message;
    VariantInit(&message);
    EXPECT_EQ(comms->SendCommand(message, nullptr), E_POINTER);
    EXPECT_EQ(comms->Initialize(1, 10400, 1, nullptr), E_POINTER);
    EXPECT_EQ(comms->InitializeOld(1, 10400, 1, nullptr), E_POINTER);
    EXPECT_EQ(comms->InitializeViaUART(1, 10400, 1, nullptr), E_POINTER);
    EXPECT_EQ(comms->InitializeFast(1, 1, nullptr), E_POINTER);
    EXPECT_EQ(comms->InitializeFast2(1, 1, 1, 0, nullptr), E_POINTER);
    EXPECT_EQ(comms->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(comms->GetTypeInfoCount(nullptr), E_POINTER);
    // Every null out pointer is refused before any status text is sent.
    EXPECT_TRUE(sink.events.empty());
}

TEST_F(CommsTest, CloseReleasesThePortAndResetsTheMessage) {
    // Closing with nothing open succeeds silently.
    EXPECT_EQ(comms->Close(), S_OK);
    EXPECT_TRUE(sink.events.empty());

    InitialisedWithPort();
    comms->m_pMessage->SetOptions(true, false, true, false, true);
    comms->m_nProtocol = VAG1281;
    EXPECT_EQ(comms->Close(), S_OK);
    EXPECT_EQ(sink.events, (std::vector<StatusEvent>{{"Closing serial port", Info}}));
    EXPECT_EQ(comms->m_pPort, nullptr);
    // Close also clears the ECU flag and the message configuration, but the protocol stays as it
    // was set.
    EXPECT_EQ(comms->m_bEcuInitialized, 0);
    EXPECT_FALSE(comms->m_pMessage->IsConfigured());
    EXPECT_EQ(comms->m_nProtocol, VAG1281);

    comms->put_CableType(USBPortConnection);
    sink.events.clear();
    comms->Close();
    // The closing text follows the cable type.
    EXPECT_EQ(sink.events, (std::vector<StatusEvent>{{"Closing USB port", Info}}));
}

TEST_F(CommsTest, ChangeBaudRateChecksThePort) {
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(comms->ChangeBaudRate(9600, &ok), DISP_E_EXCEPTION);
    // The out value is set to false even on a refusal that sends no status event.
    EXPECT_EQ(ok, VARIANT_FALSE);
    EXPECT_TRUE(sink.events.empty());
    EXPECT_EQ(core_test::TakeError().description, "No Port Specified");

    comms->put_CableType(SerialPortConnection);
    sink.events.clear();
    EXPECT_EQ(comms->ChangeBaudRate(9600, &ok), DISP_E_EXCEPTION);
    // A port created by choosing the cable but never opened gives a Warning.
    EXPECT_EQ(sink.events, (std::vector<StatusEvent>{{"Serial port is not open", Warning}}));

    delete comms->m_pPort;
    auto* port = new core_test::ProgrammablePort;
    comms->m_pPort = port;
    comms->m_nBaudRate = 10400;
    sink.events.clear();
    ASSERT_EQ(comms->ChangeBaudRate(9600, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    EXPECT_EQ(port->baudRates, (std::vector<DWORD>{9600}));
    // The port runs at 9600 while m_nBaudRate keeps 10400, so ChangeBaudRate does not change the
    // stored rate.
    EXPECT_EQ(comms->m_nBaudRate, 10400);
    EXPECT_EQ(sink.events,
              (std::vector<StatusEvent>{{"Setting serial port baud rate to 9600 baud", Info}}));

    // Only the cable type field is changed, which is enough to switch the status text to USB.
    comms->m_nCableType = USBPortConnection;
    sink.events.clear();
    ASSERT_EQ(comms->ChangeBaudRate(4800, &ok), S_OK);
    EXPECT_EQ(sink.events,
              (std::vector<StatusEvent>{{"Setting USB baud rate to 4800 baud", Info}}));

    port->failBaudRateWith = ERROR_DEVICE_NOT_CONNECTED;
    sink.events.clear();
    // A port error during the change becomes a single Severe event and a failed call.
    EXPECT_EQ(comms->ChangeBaudRate(5, &ok), DISP_E_EXCEPTION);
    EXPECT_EQ(ok, VARIANT_FALSE);
    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(sink.events[0].level, Severe);
    EXPECT_EQ(sink.events[0].text.rfind("Serial port error: ", 0), 0u);
}

TEST_F(CommsTest, OpenPortOpensOneWayAndSwallowsPortFailures) {
    auto* port = new core_test::ProgrammablePort;
    port->open = false;
    comms->m_pPort = port;
    // A serial port opens with one Open, one Setup and one SetMask call, in that order.
    ASSERT_TRUE(comms->OpenPort(4, 10400));
    // Parity None (2), 8 data bits, one stop bit (0), no flow control, not overlapped.
    EXPECT_EQ(port->calls,
              (std::vector<std::string>{"Open 4 10400 2 8 0 0 0", "Setup 3328 3328", "SetMask 0"}));
    EXPECT_EQ(comms->m_nPortNumber, 4);
    EXPECT_EQ(comms->m_nBaudRate, 10400);
    EXPECT_EQ(sink.events,
              (std::vector<StatusEvent>{{"Opening serial port 4 at 10400 baud", Info}}));

    port->failSetupWith = ERROR_DEVICE_NOT_CONNECTED;
    sink.events.clear();
    // A failed setup makes OpenPort return false without throwing, with no error information and
    // no failure text of its own.
    EXPECT_FALSE(comms->OpenPort(2, 9600));
    // The new port number and rate are stored only after the port opens.
    EXPECT_EQ(comms->m_nPortNumber, 4);  // unchanged by the failed attempt
    EXPECT_EQ(comms->m_nBaudRate, 10400);
    EXPECT_EQ(sink.events,
              (std::vector<StatusEvent>{{"Opening serial port 2 at 9600 baud", Info}}));
    EXPECT_FALSE(core_test::TakeError().present);

    port->failSetupWith = 0;
    port->open = false;
    comms->m_nCableType = USBPortConnection;
    sink.events.clear();
    comms->OpenPort(0, 19200);
    // The USB text names no port number.
    EXPECT_EQ(sink.events, (std::vector<StatusEvent>{{"Opening USB port at 19200 baud", Info}}));
}

// A cable that does not open fails the call before the wake-up starts: the caller's value
// stays, no ECU is left initialised and the port fields keep their values.
TEST_F(CommsTest, InitializeFailsCleanlyWhenTheCableDoesNotOpen) {
    struct Case {
        const char* name;
        std::function<HRESULT()> call;
        std::vector<StatusEvent> events;
    };
    // Port 0 takes the USB cable and other numbers a serial port. COM250 and the USB device both
    // map to the unplugged simulation from SetUp.
    const std::vector<Case> cases{
        {"port 0 takes the USB cable",
         [&] { return comms->Initialize(0, 10400, 1, &result); },
         {{"Setting connection type: USB Port", Info},
          {"Opening USB port at 10400 baud", Info},
          {"Failed serial port initialization", Severe}}},
        {"missing serial port",
         [&] { return comms->InitializeOld(250, 9600, 0x33, &result); },
         {{"Setting connection type: Serial Port", Info},
          {"Opening serial port 250 at 9600 baud", Info},
          {"Failed serial port initialization", Severe}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        comms->Close();
        sink.events.clear();
        // Set so the test can see a failed opening clear it.
        comms->m_bEcuInitialized = 1;  // left over from an earlier session
        // A preset value shows the failed call leaves the caller's result alone.
        result.vt = VT_I4;
        result.lVal = 77;
        EXPECT_EQ(c.call(), DISP_E_EXCEPTION);
        EXPECT_EQ(result.vt, VT_I4);
        EXPECT_EQ(result.lVal, 77);
        EXPECT_EQ(sink.events, c.events);
        EXPECT_EQ(core_test::TakeError().description, "Failed serial port initialization");
        EXPECT_EQ(comms->m_bEcuInitialized, 0);
        // Both stay at the zero left by Close, because a failed open never stores them.
        EXPECT_EQ(comms->m_nPortNumber, 0);
        EXPECT_EQ(comms->m_nBaudRate, 0);
    }
}

// With the settings store damaged no device may be guessed for either cable: the opening
// fails with a text that names the store file and what is wrong, and the file stays as it is.
TEST_F(CommsTest, DamagedSettingsStoreFailsTheOpeningWithItsFileAndProblem) {
    const std::string store = home.Path() + "/ortaline/registry.ini";
    // The third line is cut off, so the store cannot be read.
    const std::string damaged =
        "[HKEY_CURRENT_USER\\Software\\Ortaline\\Devices]\n\"COM251\"=sz:sim:none\nhalf a li";
    std::filesystem::create_directories(home.Path() + "/ortaline");
    std::FILE* file = std::fopen(store.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs(damaged.c_str(), file);
    std::fclose(file);

    const StatusEvent storeText{
        "Serial port error: The settings store " + store + " is damaged: line 3 is not understood.",
        Severe};
    // 251 is a serial port named in the damaged store and 0 is the USB cable: both must fail on
    // the store alike.
    for (LONG port : {251, 0}) {
        SCOPED_TRACE(port);
        sink.events.clear();
        EXPECT_EQ(comms->Initialize(port, 10400, 0x01, &result), DISP_E_EXCEPTION);
        // The four events are the connection type, the opening, the store error and the failure.
        ASSERT_EQ(sink.events.size(), 4u);
        EXPECT_EQ(sink.events[2], storeText);
        EXPECT_EQ(sink.events[3], (StatusEvent{"Failed serial port initialization", Severe}));
        EXPECT_EQ(core_test::TakeError().description, "Failed serial port initialization");
        comms->Close();
    }
    std::FILE* again = std::fopen(store.c_str(), "rb");
    ASSERT_NE(again, nullptr);
    char buffer[256] = {};
    const std::size_t read = std::fread(buffer, 1, sizeof buffer, again);
    std::fclose(again);
    // The 256-byte buffer is larger than the file, so this compares all of it: the store was not
    // rewritten.
    EXPECT_EQ(std::string(buffer, read), damaged);
}

// A port failure in the middle of either wake-up ends it as a failed call with the key
// bytes {0, 0}; Close and a fresh attempt both work afterwards.
TEST_F(CommsTest, PortFailureDuringAWakeUpLeavesTheObjectReusable) {
    struct Case {
        const char* name;
        std::function<HRESULT()> call;
    };
    // The slow and fast wake-ups both start from a port that looks open.
    const std::vector<Case> cases{
        {"slow", [&] { return comms->Initialize(1, 10400, 0x01, &result); }},
        {"fast", [&] { return comms->InitializeFast2(1, 0x33, 1, 0, &result); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        comms->Close();
        // The port's purge fails, so the error comes from inside the wake-up, after it has begun.
        InitialisedWithPort()->failPurgeWith = ERROR_DEVICE_NOT_CONNECTED;
        sink.events.clear();
        EXPECT_EQ(c.call(), DISP_E_EXCEPTION);
        ExpectWakeUpEndedByPortError();
        // The wake-up had started: the key bytes are there, both 0.
        EXPECT_EQ(core_test::ReplyElements(result), (std::vector<LONG>{0, 0}));
        VariantClear(&result);

        sink.events.clear();
        EXPECT_EQ(comms->Close(), S_OK);
        EXPECT_EQ(sink.events, (std::vector<StatusEvent>{{"Closing serial port", Info}}));
        // A new attempt on the unplugged COM250 fails in the usual way rather than on leftover
        // state.
        EXPECT_EQ(comms->Initialize(250, 10400, 0x01, &result), DISP_E_EXCEPTION);
        EXPECT_EQ(core_test::TakeError().description, "Failed serial port initialization");
    }
}

TEST(CoreLifetime, SinkTakingAReferenceDuringDestructionDoesNotDestroyTwice) {
    platform::SimulatedClock clock;
    platform::ScopedClock scoped{clock};
    core_test::StatusSink sink;
    auto* comms = new BoschComms;
    core_test::Advise(static_cast<IBoschComms*>(comms), &sink);
    comms->m_pPort = new core_test::ProgrammablePort;
    // Destruction sends "Closing serial port". Taking and dropping a reference during that event
    // must not start a second destruction.
    sink.onEvent = [&](const StatusEvent&) {
        comms->AddRef();
        comms->Release();
    };
    // The first Release drops the last reference, so the count reaches 0 and the object is
    // destroyed.
    EXPECT_EQ(comms->Release(), 0u);
    EXPECT_EQ(sink.events, (std::vector<StatusEvent>{{"Closing serial port", Info}}));
    EXPECT_EQ(sink.refs, 1u);  // released by the connection point
}

TEST(CoreOutVariant, ArrayTypeWithoutArrayBecomesEmpty) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_I4;
    v.parray = nullptr;
    // An array type with no array behind it becomes VT_EMPTY.
    ortaline::DropMissingArray(&v);
    EXPECT_EQ(v.vt, VT_EMPTY);

    v.vt = VT_ARRAY | VT_I4;
    v.parray = SafeArrayCreateVector(VT_I4, 0, 2);
    // A real array is left as it is.
    ortaline::DropMissingArray(&v);
    EXPECT_EQ(v.vt, VT_ARRAY | VT_I4);
    VariantClear(&v);
}

TEST_F(CommsTest, EventsReachEverySinkAndErrorInfoIsDeclared) {
    core_test::StatusSink second;
    const DWORD secondCookie = core_test::Advise(static_cast<IBoschComms*>(comms), &second);
    // Each advised sink gets its own cookie.
    EXPECT_NE(secondCookie, cookie);
    ULONG refsDuringCall = 0;
    second.onEvent = [&](const StatusEvent&) { refsDuringCall = second.refs; };
    comms->put_InterByteWritePause(3);
    // The sink is held for the length of each event call and released afterwards.
    EXPECT_EQ(refsDuringCall, second.refs + 1);  // held for the call, released after it
    core_test::Unadvise(static_cast<IBoschComms*>(comms), cookie);
    comms->put_InterByteWritePause(4);
    EXPECT_EQ(sink.events.size(), 1u);
    // After the first sink is unadvised, only the second gets the later event.
    EXPECT_EQ(second.events.size(), 2u);
    EXPECT_TRUE(second.argumentsAsExpected);
    core_test::Unadvise(static_cast<IBoschComms*>(comms), secondCookie);
    // Unadvise releases the object's reference, leaving only the sink's own count.
    EXPECT_EQ(second.refs, 1u);

    void* raw = nullptr;
    ASSERT_EQ(comms->QueryInterface(IID_ISupportErrorInfo, &raw), S_OK);
    auto* support = static_cast<ISupportErrorInfo*>(raw);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IBoschComms), S_OK);
    // Error information is declared for IBoschComms only, not for IDispatch.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
    support->Release();
}

}  // namespace
